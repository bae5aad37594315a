#pragma once

#include "duzsdk.h"

// One test user's listener on one SDK module of its room (the video or the audio module):
// attach() looks the module up and registers as its listener; detach() winds the user's use of
// it down, then unregisters. `find` is the SDK's look-up of the module for a room.
template <typename Module, Module* (*find)(brix::duz::IRoom*)>
class ModuleListener : public Module::IListener {
public:
    bool attach(brix::duz::IRoom* room) {
        module = find(room);
        if (module) {
            module->setListener(this);
        }
        return true;
    }

    // False when nothing was attached.
    bool detach() {
        if (!module) {
            return false;
        }
        windDown(*module);
        module->setListener(nullptr);
        module = nullptr;
        return true;
    }

    // The module attached now; null before attach and after detach.
    Module* attached() const { return module; }

protected:
    // Sends a request without arguments; true when the module accepted it. Without an attached
    // module (no join yet) the request is refused rather than sent nowhere.
    bool request(int (Module::*call)()) { return send(call) == 0; }
    // The same, with the SDK's result code; -1 without an attached module.
    int send(int (Module::*call)()) { return module ? (module->*call)() : -1; }
    // What the user undoes before it lets go of the module.
    virtual void windDown(Module& attached) = 0;

    Module* module = nullptr;
};
