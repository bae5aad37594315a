#include "directcall.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

DirectCall::DirectCall(int renderHandle) {
    QObject::connect(&publisher, &MediaPublisher::offerReady, &subscriber,
                     [this](const QString& sdp) { subscriber.setRemoteOffer(sdp); });
    QObject::connect(&subscriber, &MediaSubscriber::answerReady, &publisher,
                     [this](const QString& sdp) { publisher.setRemoteAnswer(sdp); });
    QObject::connect(&subscriber, &MediaSubscriber::firstFrame, &subscriber,
                     [this] { shown = true; });
    subscriber.setRenderHandle(renderHandle);
}

bool DirectCall::start() {
    return publisher.startPublishing(true, true);
}

// A real event loop, as the program runs: QTest's waits sleep between their looks at events,
// which would add their naps to every step.
bool DirectCall::waitForFirstFrame(int waitMs) {
    if (shown)
        return true;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&subscriber, &MediaSubscriber::firstFrame, &loop, &QEventLoop::quit);
    limit.start(waitMs);
    loop.exec();
    return shown;
}

double DirectCall::firstFrameMs(int renderHandle, int waitMs) {
    DirectCall call(renderHandle);
    QElapsedTimer timer;
    timer.start();
    if (!call.start() || !call.waitForFirstFrame(waitMs))
        return -1;
    return double(timer.nsecsElapsed()) / 1e6;
}
