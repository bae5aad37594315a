#include "app/chinesefonts.h"

#include <QFont>
#include <QStringList>

void installChineseFontSubstitutes() {
    const QStringList faces{QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Noto Sans CJK SC"),
                            QStringLiteral("AR PL UMing CN")};
    // LiSu, SimSun, Microsoft YaHei, YouYuan
    const QStringList requested{QStringLiteral("\u96b6\u4e66"), QStringLiteral("\u5b8b\u4f53"),
                                QStringLiteral("\u5fae\u8f6f\u96c5\u9ed1"),
                                QStringLiteral("\u5e7c\u5706")};
    for (const QString& family : requested)
        QFont::insertSubstitutions(family, faces);
}
