#pragma once

#include "common/iceserver.h"

#include <QObject>
#include <QTemporaryDir>

Q_DECLARE_METATYPE(IceServer::Scheme)
Q_DECLARE_METATYPE(IceServer::Transport)

// The relay settings of the SDK. tst_relay.cpp: the ICE server URLs, TURN credentials and their
// file; tst_relaypath.cpp: what the engine takes of them for each call and the path a call took.
class TestRelay : public QObject {
    Q_OBJECT

private slots:
    void acceptsServerUrls_data();
    void acceptsServerUrls();
    void refusesServerUrls_data();
    void refusesServerUrls();
    void turnUrlEncodesTheCredentials();
    void shippedRelayUrlsParse();
    void restPasswordMatchesAnIndependentHmac_data();
    void restPasswordMatchesAnIndependentHmac();
    void restUserNameCarriesTheExpiry();
    void fixedCredentialsStayAsGiven();
    void readsCredentialFiles_data();
    void readsCredentialFiles();
    void refusesUnsafeCredentialFiles_data();
    void refusesUnsafeCredentialFiles();
    void engineChecksIceServers_data();
    void engineChecksIceServers();
    void eachCallGetsAFreshLogin();
    void fixedLoginGoesToEveryTurnServer();
    void pathOfTheSelectedPair_data();
    void pathOfTheSelectedPair();
    void relayTransportOfTheHop_data();
    void relayTransportOfTheHop();

private:
    QTemporaryDir dir;
    QString writeFile(const QString& name, const QByteArray& content, int mode);
};
