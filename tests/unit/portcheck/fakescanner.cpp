#include "fakescanner.h"

#include <QDir>
#include <QFile>

const QString FakeScanner::kDefaultHost = QStringLiteral("checker-host.test");

namespace {

const char kScript[] = R"(#!/bin/sh
here=$(dirname "$0")
key="${1#-s}$4"
printf '%s\n' "$@" > "$here/calls/$$"
echo $$ > "$here/pids/$key"
action="$here/actions/$key"
[ -f "$action" ] || action="$here/actions/default"
. "$action"
exit 0
)";

}  // namespace

FakeScanner::FakeScanner() : previousCurrent(QDir::currentPath()) {
    if (!dir.isValid())
        return;
    QDir root(dir.path());
    for (const char* sub :
         {"nmap/calls", "nmap/pids", "nmap/actions", "nmap/gates", "nmap/waiting"})
        root.mkpath(QString::fromLatin1(sub));
    writeFile("nmap/nmap", kScript);
    QFile::setPermissions(path("nmap/nmap"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setDefaultAction(QStringLiteral("exit 0"));
    ready = QDir::setCurrent(dir.path());
}

FakeScanner::~FakeScanner() {
    QDir::setCurrent(previousCurrent);
}

QString FakeScanner::path(const QString& relative) const {
    return dir.filePath(relative);
}

void FakeScanner::writeFile(const QString& relative, const QByteArray& content) const {
    QFile file(path(relative));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

void FakeScanner::setDefaultAction(const QString& shell) {
    writeFile("nmap/actions/default", shell.toUtf8() + "\n");
}

void FakeScanner::setAction(const QString& key, const QString& shell) {
    writeFile("nmap/actions/" + key, shell.toUtf8() + "\n");
}

void FakeScanner::remove() {
    QFile::remove(path("nmap/nmap"));
}

bool FakeScanner::replaceWith(const QString& program) {
    remove();
    return QFile::link(program, path("nmap/nmap"));
}

QString FakeScanner::exitAfterGate(int code) {
    return QStringLiteral(
               ": > \"$here/waiting/$key\"\n"
               "while [ ! -e \"$here/gates/$key\" ]; do sleep 0.02; done\nexit %1")
        .arg(code);
}

QString FakeScanner::exitAfterGateIgnoringTerminate(int code) {
    return QStringLiteral("trap '' TERM\n") + exitAfterGate(code);
}

void FakeScanner::openGate(const QString& key) {
    writeFile("nmap/gates/" + key, "open\n");
}

QList<QStringList> FakeScanner::calls() const {
    QList<QStringList> result;
    const QDir callDir(path("nmap/calls"));
    for (const QString& name : callDir.entryList(QDir::Files)) {
        QFile file(callDir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QStringList arguments = QString::fromUtf8(file.readAll()).split('\n');
        arguments.removeLast();  // after the final line feed
        result << arguments;
    }
    std::sort(result.begin(), result.end(),
              [](const QStringList& a, const QStringList& b) { return a.join(' ') < b.join(' '); });
    return result;
}

qint64 FakeScanner::pidOf(const QString& key) const {
    QFile file(path("nmap/pids/" + key));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readAll().trimmed().toLongLong();
}

bool FakeScanner::isWaiting(const QString& key) const {
    return QFile::exists(path("nmap/waiting/" + key));
}

void FakeScanner::forgetRuns() {
    for (const char* sub : {"nmap/calls", "nmap/pids", "nmap/gates", "nmap/waiting"}) {
        QDir runDir(path(QString::fromLatin1(sub)));
        for (const QString& name : runDir.entryList(QDir::Files))
            runDir.remove(name);
    }
}
