#pragma once
#include <QDialog>

// The crop outline dialog; drawing the rectangle with the mouse comes with its own issue.
class TCropForm : public QDialog {
    Q_OBJECT
public:
    explicit TCropForm(QWidget* parent = nullptr);
};
