#pragma once
#include <QDialog>

class QLineEdit;

// Asks for a number of steps; the caller sets the caption and reads the text.
class TNoForm : public QDialog {
    Q_OBJECT
public:
    explicit TNoForm(QWidget* parent = nullptr);
    QLineEdit* IDED_NoSteps;

protected:
    void showEvent(QShowEvent* event) override;
};
