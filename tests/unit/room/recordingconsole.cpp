#include "tests/unit/room/recordingconsole.h"

#include "duzsdk.h"
#include "tests/unit/room/timeline.h"

bool RecordingConsole::logResult(const QString& text, int result, const QString& color) {
    const QString message = QString::fromStdString(brix::duz::IVEDOdivir::getErrorMessage(result));
    return log(result == 0 ? text.arg(QStringLiteral("success"))
                           : text.arg(QStringLiteral("failed %1")).arg(message),
               color);
}

bool RecordingConsole::log(const QString& text, const QString& color) {
    colors.append(color);
    Timeline::note(QStringLiteral("log: ") + text);
    return true;
}
