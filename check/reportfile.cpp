#include "check/reportfile.h"

#include "common/safefile.h"

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>

namespace {

// The path with its folder resolved, so that two spellings of one place compare equal even when
// the file itself does not exist yet.
QString resolved(const QString& path) {
    const QFileInfo info(path);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? info.absoluteFilePath() : folder + QLatin1Char('/') + info.fileName();
}

}  // namespace

bool ReportFile::sameFile(const QString& a, const QString& b) {
    if (resolved(a) == resolved(b))
        return true;
    struct stat first {};
    struct stat second {};
    return ::stat(QFile::encodeName(a).constData(), &first) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

QString ReportFile::refusal(const QString& path, const QVector<RunFile>& others) {
    for (const RunFile& other : others)
        if (!other.path.isEmpty() && sameFile(path, other.path))
            return QStringLiteral("it is %1 of this run").arg(other.role);
    return writeRefusal(path);
}

bool ReportFile::write(const QString& path, const QByteArray& bytes, const QVector<RunFile>& others,
                       QString& error) {
    QString reason = refusal(path, others);
    if (reason.isEmpty() && replaceRegularFile(path, bytes, std::nullopt, reason))
        return true;
    error = QStringLiteral("cannot write %1: %2").arg(path, reason);
    return false;
}
