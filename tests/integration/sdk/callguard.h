#pragma once

// Catches listener calls that break the delivery rules: off the GUI thread, or from inside a
// request that the test is making at that moment.
class CallGuard {
public:
    static void enterRequest() { ++depth(); }
    static void leaveRequest() { --depth(); }
    static void check();
    static int violations() { return count(); }

private:
    static int& depth();
    static int& count();
};

// Wraps one request call: CALL(engine->init(...)).
template <typename F>
auto guarded(F&& call) {
    CallGuard::enterRequest();
    auto result = call();
    CallGuard::leaveRequest();
    return result;
}
