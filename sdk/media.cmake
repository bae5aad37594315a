# The media side of the conferencing client: GStreamer WebRTC media and the render views.
list(APPEND DUZSDK_MEDIA_SOURCES
    framesampler.cpp framesampler.h
    gptr.h
    gstruntime.cpp
    elementstarter.cpp
    guirelay.cpp
    headlessmedia.cpp headlessmedia.h
    mediadevices.cpp
    mediapipeline.cpp
    mediapublisher.cpp
    mediasubscriber.cpp
    overlayoutput.cpp
    patternclock.cpp
    receivefigures.cpp receivefigures.h
    streamspan.cpp streamspan.h
    renderregistry.cpp
    sharedvideoencoder.cpp
    statsfields.cpp statsfields.h
    videorenderview.cpp
    webrtcpeer.cpp
    xcbreply.h)
