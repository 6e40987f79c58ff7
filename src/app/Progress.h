#pragma once
#include <QDialog>

class QLabel;
class QProgressBar;

// The small "Loading..." window shown while frames are read.
class TProgressDlg : public QDialog {
    Q_OBJECT
public:
    explicit TProgressDlg(QWidget* parent = nullptr);
    QLabel* Label1;
    QProgressBar* ProgressBar;

    // Shows the window at once with the bar at 0 of maximum.
    void Start(int maximum);
    // Moves the bar on by one and lets the window repaint.
    void StepIt();
};
