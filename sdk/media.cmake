# The media side of the conferencing client: GStreamer WebRTC media and the render views.
list(APPEND DUZSDK_MEDIA_SOURCES
    gstruntime.cpp
    guirelay.cpp
    mediadevices.cpp
    mediapipeline.cpp
    mediapublisher.cpp
    mediasubscriber.cpp
    overlayoutput.cpp
    renderregistry.cpp
    videorenderview.cpp
    webrtcpeer.cpp)
