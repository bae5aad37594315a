<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>AddKey</name>
    <message>
        <source>新增授权</source>
        <translation>Add credential</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>Secret Key:</source>
        <translation>Secret Key:</translation>
    </message>
    <message>
        <source>Access Key:</source>
        <translation>Access Key:</translation>
    </message>
</context>
<context>
    <name>AddServerAddress</name>
    <message>
        <source>新增服务器地址</source>
        <translation>Add server address</translation>
    </message>
    <message>
        <source>请输入服务器地址：</source>
        <translation>Enter the server address:</translation>
    </message>
</context>
<context>
    <name>McuChecker</name>
    <message>
        <source>反初始化</source>
        <translation>Uninitialize</translation>
    </message>
    <message>
        <source>初始化</source>
        <translation>Initialize</translation>
    </message>
    <message>
        <source>房间：%1</source>
        <translation>Room: %1</translation>
    </message>
    <message>
        <source>加入</source>
        <translation>Join</translation>
    </message>
    <message>
        <source>离开</source>
        <translation>Leave</translation>
    </message>
    <message>
        <source>中继设置</source>
        <translation>Relay Settings</translation>
    </message>
</context>
<context>
    <name>McuCheckerClass</name>
    <message>
        <source>DUZ服务检测程序</source>
        <translation>DUZ Service Checker</translation>
    </message>
    <message>
        <source>用 户 2</source>
        <translation>User 2</translation>
    </message>
    <message>
        <source>音频</source>
        <translation>Audio</translation>
    </message>
    <message>
        <source>加入</source>
        <translation>Join</translation>
    </message>
    <message>
        <source>视频</source>
        <translation>Video</translation>
    </message>
    <message>
        <source>用户：2</source>
        <translation>User: 2</translation>
    </message>
    <message>
        <source>用 户 1</source>
        <translation>User 1</translation>
    </message>
    <message>
        <source>用户：1</source>
        <translation>User: 1</translation>
    </message>
    <message>
        <source>服务器地址 ：</source>
        <translation>Server address:</translation>
    </message>
    <message>
        <source>+</source>
        <translation>+</translation>
    </message>
    <message>
        <source>授权信息   ：</source>
        <translation>Credential:</translation>
    </message>
    <message>
        <source>请首先初始化，再分别点击加入按钮加入房间</source>
        <translation>Initialize first, then press each Join button</translation>
    </message>
    <message>
        <source>初始化</source>
        <translation>Initialize</translation>
    </message>
    <message>
        <source>工具</source>
        <translation>Tools</translation>
    </message>
    <message>
        <source>端口检测</source>
        <translation>Port Check</translation>
    </message>
    <message>
        <source>中继设置</source>
        <translation>Relay Settings</translation>
    </message>
</context>
<context>
    <name>NetCheckerForm</name>
    <message>
        <source>端口检测</source>
        <translation>Port Check</translation>
    </message>
    <message>
        <source>一键检测</source>
        <translation>Check All</translation>
    </message>
    <message>
        <source>方案1</source>
        <translation>Plan 1</translation>
    </message>
    <message>
        <source>方案2</source>
        <translation>Plan 2</translation>
    </message>
    <message>
        <source>自定义</source>
        <translation>Custom</translation>
    </message>
    <message>
        <source>更换地址(回车确认)：</source>
        <translation>New address (Enter):</translation>
    </message>
</context>
<context>
    <name>PortText</name>
    <message>
        <source>正在检测</source>
        <translation>Checking</translation>
    </message>
    <message>
        <source>已取消</source>
        <translation>Cancelled</translation>
    </message>
    <message>
        <source>一键检测</source>
        <translation>Check All</translation>
    </message>
    <message>
        <source>取消检测</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>地址</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>端口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>协议</source>
        <translation>Protocol</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>检测失败</source>
        <translation>Check failed</translation>
    </message>
    <message>
        <source>端口打开</source>
        <translation>Port open</translation>
    </message>
    <message>
        <source>端口关闭</source>
        <translation>Port closed</translation>
    </message>
    <message>
        <source>端口被防火墙阻止</source>
        <translation>Blocked by firewall</translation>
    </message>
</context>
<context>
    <name>RelayDialog</name>
    <message>
        <source>中继设置</source>
        <translation>Relay Settings</translation>
    </message>
    <message>
        <source>中继服务器地址（每行一个，如 turn:主机:3478?transport=udp）：</source>
        <translation>Relay server URLs (one a line, e.g. turn:host:3478?transport=udp):</translation>
    </message>
    <message>
        <source>登录</source>
        <translation>Login</translation>
    </message>
    <message>
        <source>共享密钥（由它生成限时的用户名和密码）</source>
        <translation>Shared secret (time-limited user names and passwords are made from it)</translation>
    </message>
    <message>
        <source>共享密钥：</source>
        <translation>Shared secret:</translation>
    </message>
    <message>
        <source>用户名和密码</source>
        <translation>User name and password</translation>
    </message>
    <message>
        <source>用户名：</source>
        <translation>User name:</translation>
    </message>
    <message>
        <source>密码：</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>仅经中继连接（如防火墙后的用户）</source>
        <translation>Relay only (as for a user behind a firewall)</translation>
    </message>
    <message>
        <source>地址须以 stun:、turn: 或 turns: 开头：%1</source>
        <translation>Not a STUN or TURN server URL (stun:, turn: or turns:): %1</translation>
    </message>
    <message>
        <source>仅中继需要至少一个 TURN 服务器。</source>
        <translation>Relay only needs at least one TURN server.</translation>
    </message>
    <message>
        <source>TURN 服务器需要用户名和密码。</source>
        <translation>A TURN server needs a user name and a password.</translation>
    </message>
    <message>
        <source>TURN 服务器需要共享密钥。</source>
        <translation>A TURN server needs the shared secret.</translation>
    </message>
</context>
<context>
    <name>VideoPlatform</name>
    <message>
        <source>视频画面需要X11或XWayland，这里的画面保持空白，其余检测照常进行；原因见控制台。</source>
        <translation>Video frames need X11 or XWayland: they stay empty here, the rest of the check works; the console says why.</translation>
    </message>
</context>
</TS>
