#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>

// The outcome of one Janus request: a result code of ours, Janus's own code and reason when it
// refused, and the parts of the final message that callers read.
struct JanusReply {
    int code = 0;
    int janusCode = 0;
    QString reason;
    QJsonObject message;
    QJsonObject data;  // plugindata.data of plugin answers
    QJsonObject jsep;

    bool ok() const { return code == 0; }
};

using ReplyHandler = std::function<void(const JanusReply&)>;
using EventHandler = std::function<void(const QJsonObject&)>;
