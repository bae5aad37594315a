#include "sdk/guirelay.h"

GuiRelay::GuiRelay(QObject* target) : target_(target) {}

void GuiRelay::post(std::function<void()> work) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (target_)
        QMetaObject::invokeMethod(target_, std::move(work), Qt::QueuedConnection);
}

void GuiRelay::detach() {
    std::lock_guard<std::mutex> lock(mutex_);
    target_ = nullptr;
}
