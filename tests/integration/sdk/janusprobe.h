#pragma once

#include <QJsonObject>
#include <QString>
#include <QWebSocket>

// A second, independent client session that asks the server about its rooms, written with
// plain QWebSocket so that it shares no code with the client under test.
class JanusProbe {
public:
    JanusProbe(const QString& address, const QString& tokenSecret);

    bool open();
    // -1 when the question could not be asked, else 0 or 1.
    int roomExists(const QString& roomId);
    // Rooms on the server; -1 when the question failed.
    int roomCount();
    // Participants of the room with this display name; -1 when the question failed.
    int participants(const QString& roomId, const QString& display);

private:
    QJsonObject request(QJsonObject body);
    QString token() const;

    QString url;
    QString secret;
    QWebSocket socket;
    double session = 0;
    double handle = 0;
    int nextTransaction = 1;
};
