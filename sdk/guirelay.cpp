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

void* GuiRelay::userData(const std::shared_ptr<GuiRelay>& relay) {
    return new std::shared_ptr<GuiRelay>(relay);
}

std::shared_ptr<GuiRelay>& GuiRelay::fromUserData(void* data) {
    return *static_cast<std::shared_ptr<GuiRelay>*>(data);
}

void GuiRelay::releaseUserData(void* data) {
    delete static_cast<std::shared_ptr<GuiRelay>*>(data);
}
