#pragma once

#include "check/checkreport.h"

#include <QString>

// Decides the check's state and the status line's text from everything the check found: the
// first conference failure, then what the media figures, the thresholds and the ports say.
class Verdict {
public:
    // `failure`: the conference's first failure in plain words (empty when it went through).
    static void decide(CheckReport& report, const QString& failure);
    // Problems sorted worst first; `status` is the worst of them (Ok when there are none), `tag`
    // (when given) the worst one's short name.
    static QStringList problems(const CheckReport& report, CheckStatus& status,
                                QString* tag = nullptr);
};
