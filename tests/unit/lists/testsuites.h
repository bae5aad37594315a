#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

// The test classes of the lists executable; each source file contributes one factory.
using SuiteFactory = std::function<std::unique_ptr<QObject>()>;

std::unique_ptr<QObject> makeListFileTest();
std::unique_ptr<QObject> makeListFileLimitsTest();
std::unique_ptr<QObject> makeCredentialsTest();
std::unique_ptr<QObject> makeDialogsTest();

inline std::vector<SuiteFactory> listsTestSuites() {
    return {makeListFileTest, makeListFileLimitsTest, makeCredentialsTest, makeDialogsTest};
}
