#include "tests/unit/room/timeline.h"

#include "tests/fakesdk/fakesdk.h"

QList<QPair<int, QString>>& Timeline::stored() {
    static QList<QPair<int, QString>> list;
    return list;
}

void Timeline::note(const QString& entry) {
    stored().append({fakesdk::calls().size(), entry});
}

void Timeline::clear() {
    stored().clear();
}

QStringList Timeline::entries() {
    const QStringList calls = fakesdk::calls();
    QStringList merged;
    int next = 0;
    for (const auto& entry : stored()) {
        while (next < entry.first && next < calls.size()) {
            merged.append(calls.at(next++));
        }
        merged.append(entry.second);
    }
    while (next < calls.size()) {
        merged.append(calls.at(next++));
    }
    return merged;
}

QStringList Timeline::notes() {
    QStringList list;
    for (const auto& entry : stored()) {
        list.append(entry.second);
    }
    return list;
}
