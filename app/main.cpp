#include <QApplication>

#include "app/chinesefonts.h"
#include "app/mcuchecker.h"

int main(int argc, char* argv[]) {
    // The video frames are native windows; without this their siblings would become native too.
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    QApplication app(argc, argv);
    installChineseFontSubstitutes();
    McuChecker window(nullptr);
    window.show();
    const int exitCode = app.exec();
    return exitCode;
}
