#pragma once
#include "project/Recovery.h"

#include <QDialog>

#include <vector>

class QPushButton;
class QTreeWidget;

// The copies of unsaved work that a run which did not end normally left: each
// is recovered, discarded, or kept for the next start (Later).
class TRecoveryDlg : public QDialog {
    Q_OBJECT
public:
    enum Choice { Keep, Recover, Discard };
    // More copies than this are not all chosen at once, and recovering more
    // than this asks first.
    static constexpr size_t ScreenfulOfCopies = 20;

    explicit TRecoveryDlg(std::vector<mozek::RecoveryCopy> copies, QWidget* parent = nullptr);

    QTreeWidget* IDLV_Copies;
    QPushButton* IDPB_Recover;
    QPushButton* IDPB_Discard;
    QPushButton* IDPB_Later;

    const std::vector<mozek::RecoveryCopy>& Copies() const { return copies_; }
    // What was chosen for each copy, in the order of Copies().
    const std::vector<Choice>& Choices() const { return choices_; }

    void IDPB_RecoverClick();
    void IDPB_DiscardClick();

private:
    // The selected lines get `choice` and leave the list; a copy that cannot
    // be recovered stays when Recover is asked for it.
    void Decide(Choice choice);
    void UpdateButtons();

    std::vector<mozek::RecoveryCopy> copies_;
    std::vector<Choice> choices_;
};
