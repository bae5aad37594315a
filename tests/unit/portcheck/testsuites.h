#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

// The test classes of the port-check executable; each source file contributes one factory.
using SuiteFactory = std::function<std::unique_ptr<QObject>()>;

std::unique_ptr<QObject> makeExecutorTest();
std::unique_ptr<QObject> makeTablesTest();
std::unique_ptr<QObject> makeDialogTest();

inline std::vector<SuiteFactory> portcheckTestSuites() {
    return {makeExecutorTest, makeTablesTest, makeDialogTest};
}
