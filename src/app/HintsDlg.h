#pragma once
#include <QDialog>

// The hints dialog; its hints and start-up check box come with the hints and About dialogs.
class THintDlg : public QDialog {
    Q_OBJECT
public:
    explicit THintDlg(QWidget* parent = nullptr);
};
