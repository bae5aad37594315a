#pragma once

#include <QItemDelegate>

// Paints a built-in plan's protocol code (0 or 1) as "TCP" or "UDP", with the style option
// exactly as the view passes it.
class StandardDelegate : public QItemDelegate {
    Q_OBJECT

public:
    explicit StandardDelegate(QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    // The text painted for a protocol code; empty for a code that names no protocol.
    static QString protocolName(int code);
};
