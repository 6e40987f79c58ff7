#include "AnimationJob.h"

#include "Childwin.h"
#include "Forms.h"
#include "Main.h"
#include "Prompts.h"
#include "UToolBox.h"

#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>

std::atomic<bool> TAnimationJob::HoldForTests{false};

namespace {

std::vector<const mozek::Bitmap*> FramesOf(TChild& child)
{
    std::vector<const mozek::Bitmap*> bitmaps;
    for (int32_t i = 0; i < std::min<int32_t>(child.FrameCount, int32_t(child.Frames.size())); ++i)
        bitmaps.push_back(child.Frames[size_t(i)]);
    return bitmaps;
}

} // namespace

TAnimationJob::TAnimationJob(TChild& child, QWidget* window, const std::string& path,
                             mozek::AnimationFormat format, const mozek::AnimationShape& shape,
                             std::vector<int32_t> order)
    : QObject(window), child_(&child), window_(window), format_(format), shape_(shape), order_(std::move(order)),
      frames_(FramesOf(child)), file_(path)
{
    try {
        progress_ = new TProgressDlg(window, TProgressDlg::Mode::NonBlocking);
        progress_->Start(int(order_.size()), QStringLiteral("Exporting... Please wait!"));
        poll_ = new QTimer(this);
        connect(poll_, &QTimer::timeout, this, &TAnimationJob::Poll);
        poll_->start(50);
        // The frames are only read while the work runs: the window is locked
        // below, and the animation's ticks draw into the sheet image, which the
        // work never touches.
        work_ = std::thread([this] {
            try {
                mozek::WriteAnimation(file_, format_, shape_, frames_, order_, [this](int32_t n) {
                    done_ = n;
                    while (HoldForTests && !cancelled_)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    // Cancel stops the work at the next frame, before the file replaces any.
                    if (cancelled_)
                        throw WorkCancelled();
                });
            } catch (...) {
                error_ = std::current_exception();
            }
            finished_ = true;
            // The end is taken at once rather than at the next tick.
            QMetaObject::invokeMethod(this, &TAnimationJob::Poll, Qt::QueuedConnection);
        });
        child.ExportJob = this;
        child.setEnabled(false);
        // The toolbox would change the frames' layout under the work.
        if (ToolBox)
            ToolBox->ReleaseChild(&child);
        if (MainForm)
            MainForm->UpdateMenuItems();
    } catch (...) {
        // No destructor runs for a job that was never made.
        cancelled_ = true;
        if (work_.joinable())
            work_.join();
        delete progress_.data();
        Unlock();
        throw;
    }
}

TAnimationJob::~TAnimationJob()
{
    cancelled_ = true;
    if (work_.joinable())
        work_.join();
    delete progress_.data();
    Unlock();
}

void TAnimationJob::Poll()
{
    if (finished_) {
        Finish();
        return;
    }
    if (!progress_->Report(done_))
        cancelled_ = true;
}

void TAnimationJob::Finish()
{
    // A tick can come after the end was taken, before the job is gone.
    if (!work_.joinable())
        return;
    poll_->stop();
    work_.join();
    // Cancel pressed after the last frame still writes nothing.
    const bool cancelled = cancelled_ || progress_->Cancelled();
    progress_->Finish();
    // Before any message: the window is free again, and closing it meanwhile
    // no longer reaches this job.
    Unlock();
    if (!cancelled)
        Guarded(window_, [this] {
            if (error_)
                std::rethrow_exception(error_);
            file_.Commit();
            if (format_ == mozek::AnimationFormat::Gif) {
                const std::string warning = mozek::GifDelayWarning(shape_.Interval);
                if (!warning.empty())
                    prompts().message(window_, AppTitle,
                                      QString::fromStdString(
                                          mozek::WithFullStop("The animation is written; " + warning)),
                                      false);
            }
        });
    deleteLater();
}

void TAnimationJob::Unlock()
{
    TChild* child = child_;
    if (!child || child->ExportJob != this)
        return;
    child->ExportJob = nullptr;
    child->setEnabled(true);
    if (MainForm)
        MainForm->UpdateMenuItems();
}
