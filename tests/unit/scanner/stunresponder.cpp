#include "stunresponder.h"

#include <QNetworkDatagram>

namespace {

const int kHeaderSize = 20;
const char kMagicCookie[] = "\x21\x12\xa4\x42";

}  // namespace

StunResponder::StunResponder(const QHostAddress& address) {
    socket.bind(address, 0, QUdpSocket::DontShareAddress);
    connect(&socket, &QUdpSocket::readyRead, this, &StunResponder::readPending);
}

bool StunResponder::isBindingRequest(const QByteArray& datagram) {
    return datagram.size() == kHeaderSize && datagram.at(0) == 0 && datagram.at(1) == 1 &&
           datagram.mid(2, 2) == QByteArray(2, '\0') && datagram.mid(4, 4) == kMagicCookie;
}

void StunResponder::readPending() {
    while (socket.hasPendingDatagrams()) {
        const QNetworkDatagram request = socket.receiveDatagram();
        if (!isBindingRequest(request.data()))
            continue;
        QByteArray response = request.data();
        response[0] = 0x01;  // Binding Success Response
        response[1] = 0x01;
        socket.writeDatagram(response, request.senderAddress(), request.senderPort());
        ++answered;
    }
}
