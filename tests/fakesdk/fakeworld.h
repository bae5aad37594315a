#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include <QStringList>

#include "tests/fakesdk/fakeengine.h"
#include "tests/fakesdk/fakerenderview.h"
#include "tests/fakesdk/fakeroom.h"

namespace fakesdk {

// Everything the double remembers between a test's calls: the call log, the scripted results
// and the SDK objects it handed out.
class FakeWorld {
public:
    static FakeWorld& instance();

    // Records "<object>.<operation>(<args>)" and answers the result scripted for the operation.
    int call(const QString& object, const std::string& operation, const QStringList& args = {});
    void record(const QString& line);
    int resultOf(const std::string& operation) const;
    bool hasResult(const std::string& operation) const;
    void setResult(const std::string& operation, int result);

    QStringList calls() const { return log; }
    void clearCalls() { log.clear(); }
    // Runs after every recorded call, with its line; empty for none.
    std::function<void(const QString& line)> callWatcher;

    FakeEngine& engine() { return theEngine; }
    FakeRoom* obtainRoom(const std::string& userId);
    FakeRoom* findRoom(const std::string& userId) const;

    FakeRenderView* createView();
    // The live view behind `view`, or null for one this double did not hand out or destroyed:
    // such a pointer is only compared, never followed.
    FakeRenderView* findView(const brix::duz::IVideoRenderView* view) const;
    void destroyView(const brix::duz::IVideoRenderView* view);

    bool obtainFails = false;
    bool renderViewFails = false;
    void addLocalCamera(const std::string& userId, const std::string& cameraId);
    bool isLocalCamera(const std::string& userId, const std::string& cameraId) const;

    void reset();

private:
    QStringList log;
    std::map<std::string, int> results;
    std::set<std::pair<std::string, std::string>> localCameras;
    FakeEngine theEngine;
    // Rooms and views outlive reset(): code under test may still hold them from an earlier test.
    std::map<std::string, std::unique_ptr<FakeRoom>> rooms;
    std::map<const brix::duz::IVideoRenderView*, std::unique_ptr<FakeRenderView>> views;
    int viewCount = 0;
};

// Text of a narrow SDK string in a call line.
QString text(const std::string& s);

}  // namespace fakesdk
