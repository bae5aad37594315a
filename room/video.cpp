// Placeholder until the video listener is written.
#include "room/video.h"

Video::Video(Room* owner) : owner(owner) {}
void Video::setRenderHandles(int local, int remote) { localRender = local; remoteRender = remote; }
bool Video::attach(brix::duz::IRoom*) { return true; }
bool Video::startPreview() { return true; }
bool Video::publish() { return false; }
bool Video::stopPreview() { return false; }
bool Video::unpublish() { return false; }
bool Video::detach() { return false; }
void Video::onCameraStatusNotify(int, const std::string&) {}
void Video::onCameraDataNotify(int, const std::string&, const std::string&) {}
void Video::onPublishCameraNotify(const std::string&) {}
void Video::onUnpublishCameraNotify(const std::string&) {}
void Video::onSubscribeResult(int, const std::string&) {}
void Video::onUnsubscribeResult(int, const std::string&) {}
void Video::onPublishLocalResult(int, const std::string&) {}
void Video::onUnpublishLocalResult(int, const std::string&) {}
