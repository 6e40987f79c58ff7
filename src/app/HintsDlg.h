#pragma once
#include <QDialog>
#include <QStringList>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// The hints dialog: one tip at a time, shown without being modal and on top.
class THintDlg : public QDialog {
    Q_OBJECT
public:
    explicit THintDlg(QWidget* parent = nullptr);

    QLabel* Label1;
    QPlainTextEdit* IDMM_Hint;
    QCheckBox* IDCH_ShowHints;
    QPushButton* IDPB_Next;
    QPushButton* IDPB_Previous;
    QPushButton* IDPB_Ok;

    // Rebuilt at each showing.
    QStringList HintList;
    // The hint on display.
    int HintIndex = 0;

    // Each showing: the check box from the setting, the hints afresh, and the one
    // after a random index.
    void FormShow();
    void IDPB_NextClick();
    void IDPB_PreviousClick();
    // Stores the check box; closing the window any other way does not.
    void IDPB_OkClick();
    void IDMM_HintEnter();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowHint();
};
