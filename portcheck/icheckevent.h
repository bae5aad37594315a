#pragma once

// Told by a port table when none of its checks is running any more.
class ICheckEvent {
public:
    virtual void onCheckFinished() = 0;
    virtual ~ICheckEvent() = default;
};
