#pragma once
#include <QDialog>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
namespace mozek {
class ProjectDoc;
}

// The small window shown while frames are read or written: what is being
// done, "N of M frames", the bar and Cancel.
class TProgressDlg : public QDialog {
    Q_OBJECT
public:
    enum class Mode {
        // The work runs on the GUI thread: the window runs events now and
        // then, and while it shows only its Cancel can be pressed.
        Blocking,
        // The work runs on a thread of its own beside the event loop: the
        // program's other windows stay usable.
        NonBlocking,
    };
    explicit TProgressDlg(QWidget* parent = nullptr, Mode mode = Mode::Blocking);
    QLabel* Label1;
    QLabel* CountLabel;
    QProgressBar* ProgressBar;
    QPushButton* CancelButton;

    // Shows the window at once with the bar at 0 of maximum.
    void Start(int maximum, const QString& text = QStringLiteral("Loading... Please wait!"));
    // Moves the bar on by one; throws WorkCancelled once Cancel was pressed.
    void StepIt();
    // Sets the bar to done frames; throws WorkCancelled once Cancel was pressed.
    void StepTo(int done);
    // The same without throwing: false once Cancel was pressed.
    bool Report(int done);
    bool Cancelled() const { return cancelled_; }
    // Hides the window.
    void Finish();

    void reject() override;

signals:
    // The bar moved to done, before the check for Cancel.
    void stepped(int done);

protected:
    void closeEvent(QCloseEvent* event) override;
    // While blocking work runs, input to the program's other windows waits.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Mode mode_;
    bool cancelled_ = false;
    qint64 shownAt_ = 0;
};

// Save or Export of doc with the progress window: it shows at the first frame
// written, with `text`, and goes at the end of the scope.
class WriteProgress {
public:
    WriteProgress(mozek::ProjectDoc& doc, const QString& text);
    ~WriteProgress();
    WriteProgress(const WriteProgress&) = delete;
    WriteProgress& operator=(const WriteProgress&) = delete;

private:
    mozek::ProjectDoc& doc_;
};
