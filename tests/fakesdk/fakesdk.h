#pragma once

// A scriptable stand-in for the conferencing SDK, for unit tests only. Every call on any SDK
// object is recorded in order as one line of text; every request answers the result the test
// set for it (0 by default); the test delivers notifications through the registered listeners.
//
// Recorded lines name the object, the operation and its arguments, comma-separated, e.g.
//   "engine.init(localhost:8080,ak,sk)"   "engine.createRoom(1,rcoqrhqste)"
//   "IRoom::obtain(42,1)"   "room1.setListener(set)"   "room1.join(1,,0)"   "room1.leave(0)"
//   "video1.previewLocalCamera(7)"   "video2.subscribe(cam1)"   "audio1.openMicrophone()"
//   "view3.createRender(0,0,2,0,0,1,1)"   "view3.stopRender(0)"
//   "IVideoRenderView::DestroyVideoRenderView(view3)"
// Rooms, video and audio modules are named after the user id ("room1", "video2"); render views
// are numbered in creation order from 1 ("view1", ...). setListener records "set" or "null".
// More lines: "engine.release()"  "engine.uninit()"  "IMVideo::getVideo(room1)"
//   "IMAudio::getAudio(room1)"  "video1.isLocalCamera(cam1)"  "video2.attachRemoteRender(cam1,104)"
//   "IVideoRenderView::CreateVideoRenderView(1,<window id in decimal>,false,false)"
// "engine.roomRemovalResult(42)" answers 0 (removed) unless a result was set; a test reports a
// room left on the server with setResult("roomRemovalResult", code) or
// brix::duz::RoomRemovalPending, and a lost one through the listener's onDestroyRoomResult.
// engine.createRoom records the call id and the room name (RoomInfo text[2]). A getter given a
// null room records "null" as its name; DestroyVideoRenderView records "null" or "unknown" for a
// view it did not hand out (or already destroyed) and frees nothing then.
// "engine.setIceServers(<urls, space-separated>,none|fixed|secret,all|relay)" names the kind of
// login only; iceServers() gives what was handed over.
// IVEDOdivir::Instance() and getErrorMessage() are lookups and are not recorded.
// duz-check's HeadlessMedia records "media.useGeneratedOnly()" and "media.requestFigures(cam)"
// (which answers false: no figures); sessionsClosed() is true unless a non-zero result is set.
//
// Objects: IRoom::obtain answers the same room per user id (whatever the room id); getVideo and
// getAudio answer that room's modules. Render view N answers createRender with the handle
// 100 + N unless a result for "createRender" was set. Rooms and views stay valid across reset().

#include <functional>
#include <string>

#include <QStringList>

#include "duzsdk.h"

namespace fakesdk {

// Forgets every call, result, listener and local camera; render views are numbered again from 1.
void reset();

QStringList calls();
// Only the calls whose line starts with `prefix` (e.g. "video1.").
QStringList callsOf(const QString& prefix);
void clearCalls();
// Runs `watcher` right after each call is recorded, with its line, so that a test can look at
// the state of the code under test at that moment. reset() removes it.
void watchCalls(std::function<void(const QString& line)> watcher);

// The result every later call of `operation` answers, e.g. setResult("init", 5),
// setResult("join", -1). Operation names are the SDK's method names.
void setResult(const std::string& operation, int result);
// IRoom::obtain answers null while set.
void setObtainFails(bool fails);
// IVideoRenderView::CreateVideoRenderView answers null while set.
void setRenderViewFails(bool fails);
// IMVideo::isLocalCamera answers true for these camera ids of that user.
void setLocalCamera(const std::string& userId, const std::string& cameraId);

// The listeners currently registered (null when none).
brix::duz::IVEDOdivir::IListener* engineListener();
brix::duz::IRoom::IListener* roomListener(const std::string& userId);
brix::duz::IMVideo::IListener* videoListener(const std::string& userId);
brix::duz::IMAudio::IListener* audioListener(const std::string& userId);

// The message getErrorMessage gives for a non-zero code: "error <code>" ("no error" for 0).

// What the last engine.setIceServers handed over (empty when none since reset()).
brix::duz::IceServers iceServers();

// The UserInfo sent by the last join of that user's room (empty when none).
brix::duz::UserInfo joinedUser(const std::string& userId);
// The handle createRender answers for render view number `viewNumber`: 100 + viewNumber.
int renderHandleOf(int viewNumber);

}  // namespace fakesdk
