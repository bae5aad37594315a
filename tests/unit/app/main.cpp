#include <QApplication>
#include <QTest>

#include "app/chinesefonts.h"
#include "tests/unit/app/testsuites.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    installChineseFontSubstitutes();
    int failures = 0;
    for (const auto& makeSuite : appTestSuites()) {
        const std::unique_ptr<QObject> suite = makeSuite();
        failures += QTest::qExec(suite.get(), argc, argv);
    }
    return failures == 0 ? 0 : 1;
}
