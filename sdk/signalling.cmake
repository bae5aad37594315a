# Janus signalling: the engine, rooms, video and audio modules of the conferencing client.
list(APPEND DUZSDK_SIGNALLING_SOURCES
    audiomodule.cpp audiomodule.h
    engine.cpp engine.h
    entrypoints.cpp
    errorcodes.cpp errorcodes.h
    icepath.cpp icepath.h
    icesettings.cpp icesettings.h
    janusconnection.cpp janusconnection.h janusreply.h
    protocoltimings.h
    publication.cpp publication.h
    relaydiagnosis.cpp relaydiagnosis.h
    tracks.h
    roomimpl.cpp roomimpl.h
    secretfile.cpp secretfile.h
    serveraddress.cpp serveraddress.h
    stunmessage.cpp stunmessage.h
    subscription.cpp subscription.h
    tokensigner.cpp tokensigner.h
    turnallocationprobe.cpp turnallocationprobe.h
    turncredentialfile.cpp turncredentialfile.h
    turncredentials.cpp turncredentials.h
    videomodule.cpp videomodule.h)
