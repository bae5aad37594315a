#pragma once

// Receives the result code of one scanner run, with the table row it was started for.
class IExecutorSink {
public:
    virtual void onExecuteResult(int row, int code) = 0;
    virtual ~IExecutorSink() = default;
};
