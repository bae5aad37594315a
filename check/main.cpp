// duz-check: the checker's conference and port check as a monitoring plugin, without display.
#include "check/checkrun.h"

#include <QCoreApplication>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    CheckRun run;
    return run.exec(QCoreApplication::arguments());
}
