#pragma once

#include <QDialog>

// Placeholder until the port-check dialog is written.
class ServerPortChecker : public QDialog {
    Q_OBJECT

public:
    explicit ServerPortChecker(QWidget* parent = nullptr);
};
