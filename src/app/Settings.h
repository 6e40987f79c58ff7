#pragma once
#include <QDialog>

class QCheckBox;
class QPushButton;

// The Environment Options dialog: the nine on/off settings.
class TSettingsDlg : public QDialog {
    Q_OBJECT
public:
    explicit TSettingsDlg(QWidget* parent = nullptr);

    QCheckBox* IDCH_AutomaticSort;
    QCheckBox* IDCH_ConfirmOnDelete;
    QCheckBox* IDCH_AutomaticLoadOnNew;
    QCheckBox* IDCH_AlwaysAnimateFullSequence;
    QCheckBox* IDCH_SaveDesktop;
    QCheckBox* IDCH_ToolboxAlwaysOnTop;
    QCheckBox* IDCH_ShowWholeFilename;
    QCheckBox* IDCH_ShowStatusBar;
    QCheckBox* IDCH_Hints;
    QCheckBox* IDCH_KeepRecovery;
    QPushButton* IDOK;
    QPushButton* IDPB_Cancel;

    // The settings into the check boxes.
    void FormShow();
    // The check boxes into the settings, then the dialog closes with OK.
    void IDOKClick();
};
