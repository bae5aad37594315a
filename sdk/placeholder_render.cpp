// Stands in for the render views until the media side is built.
#include "room/duzsdk.h"

namespace brix::duz {

IVideoRenderView* IVideoRenderView::CreateVideoRenderView(int, void*, bool, bool)
{
    return nullptr;
}
void IVideoRenderView::DestroyVideoRenderView(IVideoRenderView*) {}

}  // namespace brix::duz
