"""A second, minimal client of the local Janus server: asks the VideoRoom plugin whether a room
still exists and which rooms it lists. Plain sockets and the standard library only (RFC 6455 client frames, Janus's
HMAC-SHA1 signed tokens), so the test needs nothing beyond Python itself."""

import base64
import hashlib
import hmac
import json
import os
import socket
import struct
import time

VIDEOROOM = "janus.plugin.videoroom"


def signed_token(secret, lifetime=300):
    payload = "%d,janus,%s" % (int(time.time()) + lifetime, VIDEOROOM)
    digest = hmac.new(secret.encode(), payload.encode(), hashlib.sha1).digest()
    return payload + ":" + base64.b64encode(digest).decode()


class JanusError(Exception):
    pass


class WebSocket:
    def __init__(self, host, port, path="/", protocol="janus-protocol", timeout=10):
        self.sock = socket.create_connection((host, port), timeout=timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        request = ("GET %s HTTP/1.1\r\nHost: %s:%d\r\nUpgrade: websocket\r\n"
                   "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\n"
                   "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Protocol: %s\r\n\r\n"
                   % (path, host, port, key, protocol))
        self.sock.sendall(request.encode())
        self.buffer = b""
        while b"\r\n\r\n" not in self.buffer:
            self._fill()
        head, self.buffer = self.buffer.split(b"\r\n\r\n", 1)
        if not head.startswith(b"HTTP/1.1 101"):
            raise JanusError("no WebSocket upgrade: " + head.decode(errors="replace"))
        accept = base64.b64encode(hashlib.sha1(
            (key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").encode()).digest()).decode()
        if accept.encode() not in head:
            raise JanusError("wrong Sec-WebSocket-Accept")

    def _fill(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise JanusError("connection closed by the server")
        self.buffer += chunk

    def _take(self, count):
        while len(self.buffer) < count:
            self._fill()
        data, self.buffer = self.buffer[:count], self.buffer[count:]
        return data

    def send_text(self, text):
        payload = text.encode()
        mask = os.urandom(4)
        length = len(payload)
        if length < 126:
            header = struct.pack("!BB", 0x81, 0x80 | length)
        elif length < 65536:
            header = struct.pack("!BBH", 0x81, 0x80 | 126, length)
        else:
            header = struct.pack("!BBQ", 0x81, 0x80 | 127, length)
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self.sock.sendall(header + mask + masked)

    def receive_text(self):
        message = b""
        while True:
            first, second = self._take(2)
            opcode = first & 0x0F
            length = second & 0x7F
            if length == 126:
                length = struct.unpack("!H", self._take(2))[0]
            elif length == 127:
                length = struct.unpack("!Q", self._take(8))[0]
            mask = self._take(4) if second & 0x80 else None
            payload = self._take(length)
            if mask:
                payload = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
            if opcode == 0x8:
                raise JanusError("connection closed by the server")
            if opcode in (0x9, 0xA):
                continue
            message += payload
            if first & 0x80:
                return message.decode()

    def close(self):
        self.sock.close()


class JanusSession:
    def __init__(self, api_secret, token_secret, host="127.0.0.1", port=8080):
        self.ws = WebSocket(host, port)
        self.auth = {"apisecret": api_secret, "token": signed_token(token_secret)}
        self.counter = 0
        self.session = self._request({"janus": "create"})["data"]["id"]
        self.handle = self._request({"janus": "attach", "plugin": VIDEOROOM,
                                     "session_id": self.session})["data"]["id"]

    def _request(self, body):
        self.counter += 1
        transaction = "e2e-%d" % self.counter
        message = dict(body, transaction=transaction, **self.auth)
        self.ws.send_text(json.dumps(message))
        while True:
            reply = json.loads(self.ws.receive_text())
            if reply.get("transaction") != transaction or reply.get("janus") == "ack":
                continue
            if reply.get("janus") == "error":
                raise JanusError(reply["error"].get("reason", "error"))
            return reply

    def room_exists(self, room):
        room_value = int(room) if str(room).isdigit() else room
        reply = self._request({"janus": "message", "session_id": self.session,
                               "handle_id": self.handle,
                               "body": {"request": "exists", "room": room_value}})
        data = reply["plugindata"]["data"]
        if "exists" not in data:
            raise JanusError("VideoRoom answered %s" % data)
        return bool(data["exists"])

    def create_room(self, description, secret="not-shared"):
        reply = self._request({"janus": "message", "session_id": self.session,
                               "handle_id": self.handle,
                               "body": {"request": "create", "description": description,
                                        "secret": secret, "permanent": False}})
        data = reply["plugindata"]["data"]
        if data.get("videoroom") != "created":
            raise JanusError("VideoRoom answered %s" % data)
        return data["room"]

    def list_rooms(self):
        reply = self._request({"janus": "message", "session_id": self.session,
                               "handle_id": self.handle, "body": {"request": "list"}})
        return reply["plugindata"]["data"].get("list", [])

    def close(self):
        try:
            self._request({"janus": "destroy", "session_id": self.session})
        except (JanusError, OSError):
            pass
        self.ws.close()
