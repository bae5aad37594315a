#include "app/credentialchooser.h"

#include <set>
#include <tuple>

#include <QComboBox>

#include "room/console.h"

CredentialChooser::CredentialChooser(QComboBox* chooser, Console& console, QWidget* boxParent)
    : combo(chooser),
      out(console),
      saver(ListFile(QString::fromLatin1(credentialsPath), ListFile::NewEntries::Last,
                     isUsableCredentialValue, credentialsMode),
            console, boxParent) {}

void CredentialChooser::restore(const std::optional<Credential>& demo) {
    ListFile& list = saver.file();
    int selected = -1;
    if (saver.load()) {
        selected = list.selected();
        credentials = unpackCredentials(list.entries());
        warnIfOpen();
    } else if (demo) {
        credentials.push_back(*demo);
        selected = 0;
        list.add(packCredential(*demo));
    }
    // Newest on top: the records that get an item, appended in reverse. Looking repeats up in a
    // set and appending keep a long hand-edited file from taking minutes to show.
    const std::vector<int> shown = usableRecords();
    for (auto record = shown.rbegin(); record != shown.rend(); ++record)
        combo->addItem(credentialDisplayText(credentials[*record]), *record);
    combo->setCurrentIndex(combo->findData(selected));
    choose(combo->currentIndex());
    markChosen();
    list.markShown();
}

void CredentialChooser::warnIfOpen() {
    const ListFile& list = saver.file();
    const int mode = list.permissions();
    if (mode < 0 || (mode & 077) == 0)
        return;
    out.log(QStringLiteral("Warning: %1 holds secret keys but other users may read or change it "
                           "(permissions %2); make it private with: chmod 600 %1")
                .arg(list.filePath(), QString::number(mode, 8).rightJustified(4, '0')),
            QStringLiteral("black"));
}

std::vector<int> CredentialChooser::usableRecords() const {
    std::vector<int> usable;
    std::set<std::tuple<QString, QString, QString>> seen;
    for (int record = 0; record < static_cast<int>(credentials.size()); ++record) {
        const Credential& credential = credentials[record];
        if (credential.name.isEmpty() || credential.accessKey.isEmpty() ||
            credential.secretKey.isEmpty())
            continue;
        if (seen.emplace(credential.name, credential.accessKey, credential.secretKey).second)
            usable.push_back(record);
    }
    return usable;
}

int CredentialChooser::findItem(const Credential& credential) const {
    for (int item = 0; item < combo->count(); ++item) {
        bool ok = false;
        const int record = combo->itemData(item).toInt(&ok);
        if (ok && record >= 0 && record < static_cast<int>(credentials.size()) &&
            credentials[record] == credential)
            return item;
    }
    return -1;
}

bool CredentialChooser::add(const Credential& credential, bool save) {
    if (credential.name.isEmpty() || credential.accessKey.isEmpty() ||
        credential.secretKey.isEmpty())
        return false;
    if (findItem(credential) >= 0)
        return false;
    credentials.push_back(credential);
    saver.file().add(packCredential(credential));
    const int record = static_cast<int>(credentials.size()) - 1;
    combo->insertItem(0, credentialDisplayText(credential), record);
    combo->setCurrentIndex(0);
    chosen = record;
    if (save) {
        markChosen();
        saver.save();
    }
    return true;
}

void CredentialChooser::choose(int index) {
    if (credentials.empty()) {
        chosen = -1;
        return;
    }
    bool ok = false;
    const int record = combo->itemData(index).toInt(&ok);
    chosen = ok ? record : static_cast<int>(credentials.size());
}

const Credential* CredentialChooser::selected() const {
    if (chosen < 0 || chosen >= static_cast<int>(credentials.size()))
        return nullptr;
    return &credentials[chosen];
}

bool CredentialChooser::flush(ListSaver::Telling telling) {
    markChosen();
    return saver.flush(telling);
}

void CredentialChooser::markChosen() {
    saver.file().select(packCredentials(credentials), chosen);
}
