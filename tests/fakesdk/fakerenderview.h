#pragma once

#include <QString>

#include "duzsdk.h"

namespace fakesdk {

// A render view, "view<number>" in creation order; its render handle is 100 + number.
class FakeRenderView : public brix::duz::IVideoRenderView {
public:
    explicit FakeRenderView(int number);
    ~FakeRenderView() override = default;

    int createRender(int zOrder, int reserved, int scaleMode, float left, float top, float right,
                     float bottom) override;
    int clearRender(int renderIndex) override;
    int startRender(int renderIndex) override;
    int stopRender(int renderIndex) override;
    int updateSize() override;

    QString name() const { return objectName; }
    int handle() const { return renderHandle; }

private:
    QString objectName;
    int renderHandle;
};

}  // namespace fakesdk
