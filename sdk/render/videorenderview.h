#pragma once

#include "duzsdk.h"

#include <vector>

// A render view on one native X11 window. Each render made on it gets a process-wide handle
// through which the media side draws into the window.
class VideoRenderView : public brix::duz::IVideoRenderView {
public:
    explicit VideoRenderView(unsigned long window);
    ~VideoRenderView() override;

    int createRender(int zOrder, int reserved, int scaleMode, float left, float top, float right,
                     float bottom) override;
    int clearRender(int renderIndex) override;
    int startRender(int renderIndex) override;
    int stopRender(int renderIndex) override;
    int updateSize() override;

    unsigned long window() const { return window_; }

private:
    int handleAt(int renderIndex) const;
    void paintBlack();

    unsigned long window_;
    std::vector<int> handles_;
};
