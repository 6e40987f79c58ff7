#pragma once
#include <QDialog>

// The Environment Options dialog; its check boxes come with the options issue.
class TSettingsDlg : public QDialog {
    Q_OBJECT
public:
    explicit TSettingsDlg(QWidget* parent = nullptr);
};
