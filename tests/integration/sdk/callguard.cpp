#include "callguard.h"

#include <QCoreApplication>
#include <QThread>

void CallGuard::check() {
    if (depth() != 0 || QThread::currentThread() != QCoreApplication::instance()->thread())
        ++count();
}

int& CallGuard::depth() {
    static int value = 0;
    return value;
}

int& CallGuard::count() {
    static int value = 0;
    return value;
}
