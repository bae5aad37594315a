#pragma once

#include <optional>
#include <vector>

#include "app/listsaver.h"
#include "common/credential.h"

class QComboBox;

// The credentials of the chooser, kept in "data/kh", and which one the engine is started with.
// The chooser shows the records newest first. Each item carries the index of the record it
// shows, because records the chooser cannot show (incomplete or repeated ones from a hand-edited
// file) are still kept and written back.
class CredentialChooser {
public:
    CredentialChooser(QComboBox* chooser, Console& console, QWidget* boxParent);

    // Fills the chooser from the file, or with `demo` (when there is one) without a usable file.
    void restore(const std::optional<Credential>& demo);
    // Puts a complete, new credential on top of the chooser and selects it.
    bool add(const Credential& credential, bool save);
    // The chooser's item `index` was chosen.
    void choose(int index);
    // The credential chosen, none when the chooser holds nothing usable.
    const Credential* selected() const;
    // At the window's end: the chosen credential, and what is still unsaved.
    bool flush(ListSaver::Telling telling);

private:
    void warnIfOpen();
    // The records the chooser shows, oldest first: complete ones, each only the first time.
    std::vector<int> usableRecords() const;
    int findItem(const Credential& credential) const;
    void markChosen();

    QComboBox* combo;
    Console& out;
    std::vector<Credential> credentials;
    int chosen = 0;
    ListSaver saver;
};
