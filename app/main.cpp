#include <cstdio>

#include <QApplication>
#include <QLocale>

#include "app/chinesefonts.h"
#include "app/mcuchecker.h"
#include "app/translation.h"
#include "app/videoplatform.h"

int main(int argc, char* argv[]) {
    // Qt and the media libraries warn on standard error before the window exists.
    ignoreBrokenPipes();
    // The video frames' host (QWinHost) keeps their siblings from becoming native itself.
    // Nothing in the window draws with OpenGL (video goes to native windows through X11), so
    // Qt need not load the system's OpenGL stack (with a software driver, LLVM: some 30 MB of
    // memory). A user's own choice stays.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    // Scale the fixed-geometry forms on high-density screens; Qt 5 reads these only before the
    // application object exists.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    // The video frames are X windows: X11 or XWayland whatever the session, unless the user
    // chose otherwise.
    VideoPlatform::chooseBeforeStart(argc, argv);
    QApplication app(argc, argv);

    Translation::Choice choice = Translation::FromLocale;
    bool showHelp = false;
    QString error;
    if (!Translation::parseArguments(QCoreApplication::arguments(), choice, showHelp, error)) {
        std::fprintf(stderr, "duz-checker: %s\n%s", error.toUtf8().constData(),
                     Translation::helpText().toUtf8().constData());
        return 2;
    }
    if (showHelp) {
        std::printf("%s", Translation::helpText().toUtf8().constData());
        return 0;
    }
    Translation translation;
    QString warning;
    if (!translation.install(choice, QLocale::system().uiLanguages(), warning))
        std::fprintf(stderr, "duz-checker: %s\n", warning.toUtf8().constData());

    installChineseFontSubstitutes();
    McuChecker window(nullptr);
    window.show();
    VideoPlatform::tell(window, window);
    const int exitCode = app.exec();
    return exitCode;
}
