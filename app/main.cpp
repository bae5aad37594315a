#include <QApplication>

#include "app/chinesefonts.h"
#include "app/mcuchecker.h"

int main(int argc, char* argv[]) {
    // Qt and the media libraries warn on standard error before the window exists.
    ignoreBrokenPipes();
    // The video frames are native windows; without this their siblings would become native too.
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    // Scale the fixed-geometry forms on high-density screens; Qt 5 reads these only before the
    // application object exists.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QApplication app(argc, argv);
    installChineseFontSubstitutes();
    McuChecker window(nullptr);
    window.show();
    const int exitCode = app.exec();
    return exitCode;
}
