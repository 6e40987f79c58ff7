#pragma once
// File > Export animation...: a project window's animation written as an
// animated GIF or WebP, with a choice of scale.
#include <QDialog>

class QPushButton;
class QSpinBox;
class TChild;

// How much larger the animation is written.
class TAnimationDlg : public QDialog {
    Q_OBJECT
public:
    explicit TAnimationDlg(QWidget* parent = nullptr);
    QSpinBox* IDSE_Scale;
    QPushButton* IDOK;
    QPushButton* IDPB_Cancel;
};

// Asks for the file and the scale, then starts writing child's animation as
// its window plays it. The encoding runs beside the event loop (see
// TAnimationJob), so the window repaints and its own animation plays on, and
// the other windows stay usable; only child is locked until the file is
// complete. Errors before the start are thrown for the caller's guard; the
// work's own show when it ends.
void ExportAnimation(QWidget* parent, TChild* child);
