#include "tests/fakesdk/fakerenderview.h"

#include "tests/fakesdk/fakeworld.h"

namespace fakesdk {

FakeRenderView::FakeRenderView(int number)
    : objectName(QStringLiteral("view") + QString::number(number)), renderHandle(100 + number) {}

int FakeRenderView::createRender(int zOrder, int reserved, int scaleMode, float left, float top,
                                 float right, float bottom) {
    FakeWorld& world = FakeWorld::instance();
    const int scripted =
        world.call(objectName, "createRender",
                   {QString::number(zOrder), QString::number(reserved), QString::number(scaleMode),
                    QString::number(left), QString::number(top), QString::number(right),
                    QString::number(bottom)});
    return world.hasResult("createRender") ? scripted : renderHandle;
}

int FakeRenderView::clearRender(int renderIndex) {
    return FakeWorld::instance().call(objectName, "clearRender", {QString::number(renderIndex)});
}

int FakeRenderView::startRender(int renderIndex) {
    return FakeWorld::instance().call(objectName, "startRender", {QString::number(renderIndex)});
}

int FakeRenderView::stopRender(int renderIndex) {
    return FakeWorld::instance().call(objectName, "stopRender", {QString::number(renderIndex)});
}

int FakeRenderView::updateSize() {
    return FakeWorld::instance().call(objectName, "updateSize");
}

}  // namespace fakesdk
