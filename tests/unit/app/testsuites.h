#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

// The test classes of the app executable; each source file contributes one factory.
using SuiteFactory = std::function<std::unique_ptr<QObject>()>;

std::unique_ptr<QObject> makeStartupTest();
std::unique_ptr<QObject> makeConsoleTest();
std::unique_ptr<QObject> makeListsTest();
std::unique_ptr<QObject> makeListFileSafetyTest();
std::unique_ptr<QObject> makeConferenceTest();
std::unique_ptr<QObject> makeConferenceStatesTest();
std::unique_ptr<QObject> makeMetaObjectsTest();
std::unique_ptr<QObject> makeRelaySettingsTest();

inline std::vector<SuiteFactory> appTestSuites() {
    return {makeStartupTest,        makeConsoleTest,      makeListsTest,
            makeListFileSafetyTest, makeConferenceTest,   makeConferenceStatesTest,
            makeMetaObjectsTest,    makeRelaySettingsTest};
}
