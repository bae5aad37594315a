#include "app/consolepane.h"

#include <csignal>
#include <cstdio>

#include <QDateTime>
#include <QPlainTextEdit>
#include <QTextDocumentFragment>

#include "duzsdk.h"

void ignoreBrokenPipes() {
    static const bool ignored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    Q_UNUSED(ignored)
}

namespace {

// The stamp says when a line was written, for a reader comparing with other logs: wall-clock
// time, not a measure of anything.
void echoToStandardError(const QString& html) {
    ignoreBrokenPipes();  // also where the window is built without main()
    QString text = QTextDocumentFragment::fromHtml(html).toPlainText().trimmed();
    for (const QChar breakChar : {QChar(QLatin1Char('\n')), QChar(QLatin1Char('\r')),
                                  QChar(QChar::LineSeparator), QChar(QChar::ParagraphSeparator)})
        text.replace(breakChar, QLatin1Char(' '));
    const QString stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    std::fprintf(stderr, "%s %s\n", stamp.toUtf8().constData(), text.toUtf8().constData());
    std::fflush(stderr);
}

}  // namespace

ConsolePane::ConsolePane(QPlainTextEdit* pane) : view(pane) {}

bool ConsolePane::log(const QString& text, const QString& color) {
    const QString html = QStringLiteral("<font color = \"%1\"> %2</font>").arg(color).arg(text);
    view->appendHtml(html);
    echoToStandardError(html);
    return true;
}

bool ConsolePane::logResult(const QString& text, int result, const QString& color) {
    if (result == 0)
        return log(text.arg(QStringLiteral("success")), color);
    const QString message =
        QString::fromUtf8(brix::duz::IVEDOdivir::getErrorMessage(result).c_str()).toHtmlEscaped();
    return log(text.arg(QStringLiteral("failed %1")).arg(message), color);
}
