#include "portcheck/standarddelegate.h"

#include "portcheck/basetable.h"

StandardDelegate::StandardDelegate(QObject* parent) : QItemDelegate(parent) {}

QString StandardDelegate::protocolName(int code) {
    return code >= 0 && code < kProtocolNames.size() ? kProtocolNames.at(code) : QString();
}

void StandardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const int code = index.model()->data(index, Qt::EditRole).toInt();
    drawDisplay(painter, option, option.rect, protocolName(code));
    drawFocus(painter, option, option.rect);
}
