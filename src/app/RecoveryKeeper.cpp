#include "RecoveryKeeper.h"

#include "Childwin.h"
#include "Forms.h"
#include "Main.h"
#include "Progress.h"
#include "Prompts.h"
#include "RecoveryDlg.h"

#include <QDateTime>
#include <QLabel>
#include <QSet>
#include <QTimer>

#include <functional>
#include <unistd.h>

namespace {
// Changes as far as a copy is concerned: the frames, their order and names,
// the settings a project file keeps, and its identity. Frames never change
// their pixels once in the list, so their addresses stand for them.
size_t Fingerprint(const TChild& w)
{
    size_t h = 0;
    auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    for (int64_t v : {int64_t(w.FrameCount), int64_t(w.FrameWidth), int64_t(w.FrameHeight), int64_t(w.NoInRow),
                      int64_t(w.BorderWidth), int64_t(w.UseBorder), int64_t(w.CropX), int64_t(w.CropY),
                      int64_t(w.CropWidth), int64_t(w.CropHeight), int64_t(w.Interval), int64_t(w.Loop),
                      int64_t(w.HasFile)})
        mix(std::hash<int64_t>()(v));
    mix(std::hash<std::string>()(w.FilePath));
    mix(std::hash<std::string>()(w.ProjectName));
    for (size_t i = 0; i < w.Frames.size(); ++i) {
        mix(std::hash<const void*>()(w.Frames[i]));
        mix(std::hash<std::string>()(w.Frames[i]->Name));
    }
    return h ? h : 1;
}
} // namespace

TRecoveryKeeper::TRecoveryKeeper(QObject* parent) : QObject(parent), pid_(long(::getpid())), timer_(new QTimer(this))
{
    connect(timer_, &QTimer::timeout, this, [this] { Tick(clock_.elapsed()); });
}

TRecoveryKeeper::~TRecoveryKeeper()
{
    // The listing thread reads only the folder; it is let finish, and what it
    // would have offered stays for the next start.
    if (listing_.valid())
        listing_.wait();
    if (!keeping_)
        return;
    for (auto& w : watches_)
        Finish(*w);
    for (auto& w : watches_)
        if (w->HasCopy) {
            try {
                folder_.Remove(w->Id);
            } catch (const std::exception&) {
                // Out of memory too: nothing may leave a destructor.
            }
        }
    lock_.Release();
}

void TRecoveryKeeper::Start()
{
    folder_ = mozek::RecoveryFolder(RecoveryFolderPath().toStdString());
    // Only a folder that nobody else could enter is trusted with copies left in it.
    const bool trusted = folder_.Safe();
    try {
        keeping_ = folder_.Prepare();
        if (keeping_) {
            lock_ = folder_.Lock(long(::getpid()));
            pid_ = lock_.Number();
        } else {
            SayNotKeeping(QString::fromStdString(folder_.Path() + " " + folder_.WhyNotSafe()));
        }
    } catch (const mozek::Error& e) {
        // Without a lock another instance would take our copies for a dead one's.
        keeping_ = false;
        SayNotKeeping(QString::fromStdString(e.what()));
    }
    if (trusted) {
        // Off this thread: the window stays live however many copies there are.
        listing_ = std::async(std::launch::async, [this, folder = folder_] {
            std::vector<mozek::RecoveryCopy> copies = folder.List();
            if (ListedHook)
                ListedHook();
            QMetaObject::invokeMethod(this, [this] { Guarded(MainForm, [this] { OfferCopies(); }); },
                                      Qt::QueuedConnection);
            return copies;
        });
    }
    if (keeping_) {
        clock_.start();
        timer_->start(TickMs);
    }
}

void TRecoveryKeeper::SayNotKeeping(const QString& why)
{
    prompts().message(MainForm, AppTitle,
                      QStringLiteral("Unsaved work is not kept for recovery: %1.").arg(why), false);
}

void TRecoveryKeeper::WaitForOffer()
{
    if (listing_.valid())
        listing_.wait();
    OfferCopies();
}

void TRecoveryKeeper::OfferCopies()
{
    if (!listing_.valid())
        return;
    // Not in the middle of other work (frames loading at the start): its
    // progress window holds back input to every other window, the offer's too.
    if (ProgressDlg && ProgressDlg->isVisible()) {
        QTimer::singleShot(100, this, [this] { Guarded(MainForm, [this] { OfferCopies(); }); });
        return;
    }
    std::vector<mozek::RecoveryCopy> copies = listing_.get();
    if (!copies.empty()) {
        // Made before the list is offered, so that it is there to be found
        // from the start (by tests too).
        TProgressDlg progress(MainForm);
        progress.setObjectName(QStringLiteral("RecoveryProgress"));
        TRecoveryDlg dlg(std::move(copies), MainForm);
        prompts().runDialog(&dlg);
        std::vector<size_t> chosen;
        for (size_t i = 0; i < dlg.Copies().size(); ++i) {
            if (dlg.Choices()[i] == TRecoveryDlg::Recover)
                chosen.push_back(i);
            else if (dlg.Choices()[i] == TRecoveryDlg::Discard)
                Guarded(MainForm, [&] { folder_.Remove(dlg.Copies()[i].Id); });
        }
        RecoverAll(dlg.Copies(), chosen, progress);
    }
    folder_.RemoveStaleLocks();
}

void TRecoveryKeeper::RecoverAll(const std::vector<mozek::RecoveryCopy>& copies, const std::vector<size_t>& chosen,
                                 TProgressDlg& progress)
{
    if (chosen.empty())
        return;
    // Each copy opens a window, which takes a while among thousands: the
    // progress shows how far, and Cancel keeps the rest for the next start.
    const int total = int(chosen.size());
    const QString text = QStringLiteral("Recovering unsaved work...");
    progress.Start(total, text);
    for (int done = 0; done < total; ++done) {
        const bool going = progress.Report(done);
        progress.CountLabel->setText(QStringLiteral("%1 of %2 projects").arg(done).arg(total));
        if (!going)
            break;
        Guarded(MainForm, [&] { Recover(copies[chosen[size_t(done)]]); });
    }
    progress.Finish();
}

void TRecoveryKeeper::Recover(const mozek::RecoveryCopy& copy)
{
    const mozek::RecoveryRecord& record = copy.Record;
    QPointer<TChild> child = MainForm->CreateChild(QString::fromStdString(record.Name));
    // The copy is read where it lies; the project's own file is not touched.
    child->LoadProject(folder_.CopyPath(copy.Id));
    if (!child)
        return;
    if (!record.Path.empty()) {
        child->SetProjectPath(record.Path);
    } else {
        child->FilePath.clear();
        child->ProjectName = record.Name;
        child->HasFile = false;
        child->UpdateCaption();
    }
    child->Modified = true;
    MainForm->UpdateMenuItems();
    if (!keeping_)
        return;
    // The window takes the copy over: it stays the window's until a save.
    Watch& watch = WatchOf(child);
    folder_.Adopt(copy.Id, watch.Id);
    watch.HasCopy = true;
    watch.Seen = watch.Written = Fingerprint(*child);
}

TRecoveryKeeper::Watch& TRecoveryKeeper::WatchOf(TChild* window)
{
    // A watch whose window has gone stays until the next tick drops it, even
    // when a new window has the old one's address.
    if (const auto found = byWindow_.find(window); found != byWindow_.end() && found->second->Window == window)
        return *found->second;
    auto w = std::make_unique<Watch>();
    w->Window = window;
    w->Key = window;
    w->Id = mozek::RecoveryFolder::CopyId(pid_, ++lastWindow_);
    byWindow_[window] = w.get();
    watches_.push_back(std::move(w));
    return *watches_.back();
}

void TRecoveryKeeper::Finish(Watch& watch)
{
    if (!watch.Job.valid())
        return;
    try {
        watch.Job.get();
    } catch (const std::exception&) {
        // A copy that could not be written is tried again after the next change.
        watch.Written = 0;
    }
}

void TRecoveryKeeper::Drop(Watch& watch)
{
    Finish(watch);
    if (watch.HasCopy)
        folder_.Remove(watch.Id);
    watch.HasCopy = false;
    watch.Seen = watch.Written = 0;
    watch.PendingSince = -1;
}

void TRecoveryKeeper::Tick(qint64 now)
{
    if (!keeping_ || !MainForm)
        return;
    const QList<TChild*> windows = MainForm->ProjectWindows();
    const QSet<const TChild*> open(windows.begin(), windows.end());
    // Closed windows, saved or not: their copies go.
    std::vector<std::unique_ptr<Watch>> kept;
    kept.reserve(watches_.size());
    for (auto& w : watches_) {
        if (w->Window && open.contains(w->Window.data())) {
            kept.push_back(std::move(w));
            continue;
        }
        Guarded(MainForm, [&] { Drop(*w); });
        if (const auto found = byWindow_.find(w->Key); found != byWindow_.end() && found->second == w.get())
            byWindow_.erase(found);
    }
    watches_ = std::move(kept);
    for (TChild* window : windows) {
        Watch& w = WatchOf(window);
        if (w.Job.valid() && w.Job.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            continue;
        Finish(w);
        if (!AppSettings.KeepRecoveryCopies || !window->Modified || window->Importing) {
            Guarded(MainForm, [&] { Drop(w); });
            continue;
        }
        const size_t print = Fingerprint(*window);
        if (print != w.Seen) {
            w.Seen = print;
            w.ChangedAt = now;
            if (w.PendingSince < 0)
                w.PendingSince = now;
        }
        if (print == w.Written) {
            w.PendingSince = -1;
            continue;
        }
        if (now - w.ChangedAt < QuietMs && now - w.PendingSince < LongestWaitMs)
            continue;
        auto snapshot = std::make_shared<const mozek::RecoverySnapshot>(
            mozek::TakeRecoverySnapshot(*window, QDateTime::currentSecsSinceEpoch()));
        w.Written = print;
        w.PendingSince = -1;
        w.HasCopy = true;
        // Written off this thread, so that the window and its animation go on.
        w.Job = std::async(std::launch::async, [folder = folder_, id = w.Id, snapshot] { folder.Write(id, *snapshot); });
    }
}

void TRecoveryKeeper::WaitForWrites()
{
    for (auto& w : watches_)
        Finish(*w);
}

QString TRecoveryKeeper::CopyPathOf(const TChild* window) const
{
    if (const auto found = byWindow_.find(window); found != byWindow_.end() && found->second->Window == window)
        return QString::fromStdString(folder_.CopyPath(found->second->Id));
    return {};
}
