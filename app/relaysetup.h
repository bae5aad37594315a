#pragma once

#include "app/relaystore.h"
#include "common/relaysettings.h"
#include "duzsdk.h"

class Console;
class QWidget;

// The relay settings of the calls: which stand at start, handing them to the engine at each init,
// and changing them through the relay dialog, which saves them in "data/relay".
class RelaySetup {
public:
    // `shipped`: the settings file's [relay] section; `localRelayRuns`: whether that relay runs
    // beside this program.
    RelaySetup(const RelaySettings& shipped, bool localRelayRuns, Console& console);

    const RelaySettings& settings() const { return current; }
    // Reads "data/relay"; says in the console when it cannot be used.
    void restore();
    // False (and a console line) when the engine refuses them.
    bool handTo(brix::duz::IVEDOdivir& engine);
    // The relay dialog; what it accepts is saved and handed to the engine at the next init.
    // `engineIdle` only changes the words of when they apply.
    void edit(QWidget* parent, bool engineIdle);

private:
    RelaySettings shippedSettings;
    bool localRuns;
    Console& out;
    RelayStore store;
    RelaySettings current;
    // The settings file names a relay that is left out, since no local server runs beside.
    bool localRelayLeftOut = false;
};
