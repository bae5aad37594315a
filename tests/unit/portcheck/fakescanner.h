#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A run folder of its own with a shell script standing at "nmap/nmap", made the working directory
// for the fake's lifetime. Each run records its command line and its pid, then does what the test
// chose for its key: the scan type letter and the port, "T8080" for "-sT <address> -p 8080".
// Nothing is ever probed: the address is only written down.
class FakeScanner {
public:
    // The default host the tests hand to the dialog and the built-in plans.
    static const QString kDefaultHost;

    FakeScanner();
    ~FakeScanner();
    bool isReady() const { return ready; }

    // What every run does unless its key has an action of its own (shell, sourced by the fake).
    void setDefaultAction(const QString& shell);
    void setAction(const QString& key, const QString& shell);
    // Removes the scanner: starting it fails.
    void remove();
    // Puts a real program at "nmap/nmap" in place of the script; false if that failed.
    bool replaceWith(const QString& program);

    // Shell text: wait until the key's gate opens, then exit with `code`.
    static QString exitAfterGate(int code);
    // The same, deaf to the polite request to end.
    static QString exitAfterGateIgnoringTerminate(int code);
    void openGate(const QString& key);

    // Every run so far, each as its argument list; sorted, since runs start side by side.
    QList<QStringList> calls() const;
    // The pid of the latest run of `key`, 0 until it has started.
    qint64 pidOf(const QString& key) const;
    // True once a gated run of `key` waits at its gate (and, if deaf, ignores the request to end).
    bool isWaiting(const QString& key) const;
    void forgetRuns();

private:
    QString path(const QString& relative) const;
    void writeFile(const QString& relative, const QByteArray& content) const;

    QTemporaryDir dir;
    QString previousCurrent;
    bool ready = false;
};
