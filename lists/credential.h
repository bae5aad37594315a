#pragma once

#include <QString>

// One stored credential: the operator's label and the two keys the engine starts with.
struct Credential {
    QString name;
    QString accessKey;
    QString secretKey;
};

inline bool operator==(const Credential& a, const Credential& b) {
    return a.name == b.name && a.accessKey == b.accessKey && a.secretKey == b.secretKey;
}
