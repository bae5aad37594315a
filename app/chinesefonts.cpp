#include "app/chinesefonts.h"

#include <QFont>
#include <QStringList>

void installChineseFontSubstitutes() {
    const QStringList faces{QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Noto Sans CJK SC"),
                            QStringLiteral("AR PL UMing CN")};
    // LiSu, SimSun, Microsoft YaHei, YouYuan
    const QStringList requested{QStringLiteral("隶书"), QStringLiteral("宋体"),
                                QStringLiteral("微软雅黑"), QStringLiteral("幼圆")};
    for (const QString& family : requested)
        QFont::insertSubstitutions(family, faces);
}
