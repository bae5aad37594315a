#include "sdk/base/guithreadhop.h"

GuiThreadHop::GuiThreadHop(QObject* target) : target_(target) {}

void GuiThreadHop::post(std::function<void()> work) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (target_)
        QMetaObject::invokeMethod(target_, std::move(work), Qt::QueuedConnection);
}

void GuiThreadHop::detach() {
    std::lock_guard<std::mutex> lock(mutex_);
    target_ = nullptr;
}
