#include "benchloop.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

bool BenchLoop::runUntil(const std::function<bool()>& done, int ms) {
    if (done())
        return true;
    QEventLoop loop;
    QTimer look;
    QElapsedTimer waited;
    waited.start();
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done() || waited.elapsed() > ms)
            loop.quit();
    });
    look.start(1);
    loop.exec();
    return done();
}

void BenchLoop::runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}
