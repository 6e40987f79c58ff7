#pragma once
// One animation export running beside the event loop: the encoding runs on a
// thread of its own while the rest of the program stays usable.
#include "animation/AnimationExport.h"
#include "platform/FileIO.h"
#include "Progress.h"
#include "sheet/FrameSource.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>
#include <thread>
#include <vector>

class QTimer;
class QWidget;
class TChild;

// Writes a project window's animation to a file. The work reads the window's
// frames, so the window is locked (its input refused, the commands that would
// change it disabled) until the job ends. At the end the file takes its place,
// or the error shows; a cancel writes nothing. The job then unlocks the window
// and deletes itself.
class TAnimationJob : public QObject {
    Q_OBJECT
public:
    // Starts the work on child's frames at `order`; the progress window and
    // the messages at the end show over `window`, which also owns the job.
    TAnimationJob(TChild& child, QWidget* window, const std::string& path, mozek::AnimationFormat format,
                  const mozek::AnimationShape& shape, std::vector<int32_t> order);
    // Cancels work still running and waits for it to stop: nothing is written.
    ~TAnimationJob() override;
    TAnimationJob(const TAnimationJob&) = delete;
    TAnimationJob& operator=(const TAnimationJob&) = delete;

    TProgressDlg* Progress() const { return progress_; }

    // While set, the work waits after each frame (a cancel still ends it), so
    // that tests can look at the program in the middle of an export.
    static std::atomic<bool> HoldForTests;

private:
    // The timer's tick: the count shown, Cancel passed on, the end taken.
    void Poll();
    void Finish();
    // The window is the user's again.
    void Unlock();

    QPointer<TChild> child_;
    QPointer<QWidget> window_;
    mozek::AnimationFormat format_;
    mozek::AnimationShape shape_;
    std::vector<int32_t> order_;
    mozek::BitmapFrames frames_;
    mozek::FileReplacement file_;
    // Shown over the window, which may own it too.
    QPointer<TProgressDlg> progress_;
    QTimer* poll_ = nullptr;
    std::atomic<int32_t> done_{0};
    std::atomic<bool> cancelled_{false}, finished_{false};
    // Set by the work before finished_, read only after it.
    std::exception_ptr error_;
    std::thread work_;
};
