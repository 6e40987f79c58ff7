#pragma once
#include "project/Recovery.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <functional>
#include <future>
#include <memory>
#include <unordered_map>
#include <vector>

class QTimer;
class TChild;
class TProgressDlg;

// Keeps a recovery copy of every project window with unsaved changes, written
// off the window's thread a little after the changes stop, and removed once the
// window is saved or closed; at start, offers the copies a run that did not end
// normally left behind. Owned by the main window.
class TRecoveryKeeper : public QObject {
    Q_OBJECT
public:
    explicit TRecoveryKeeper(QObject* parent = nullptr);
    // A normal exit: the copies and the lock file go.
    ~TRecoveryKeeper() override;

    // A copy follows this long after the last change, or this long after the
    // first one not yet kept while changes go on.
    static constexpr qint64 QuietMs = 3000, LongestWaitMs = 30000, TickMs = 500;

    // Takes the lock and starts keeping copies; the copies left behind are
    // listed off this thread and offered once the list is there.
    void Start();
    // Until the copies left behind have been listed and offered.
    void WaitForOffer();
    // One look at the windows, at `now` milliseconds of a steady clock.
    void Tick(qint64 now);
    // Until every copy being written is on disk.
    void WaitForWrites();
    // Where the window's copy is kept; empty before it is watched.
    QString CopyPathOf(const TChild* window) const;
    const mozek::RecoveryFolder& Folder() const { return folder_; }
    // Run where the copies left behind were listed, once they are (for tests).
    std::function<void()> ListedHook;

private:
    struct Watch {
        QPointer<TChild> Window;
        const TChild* Key = nullptr; // the window's address, also once it has gone
        std::string Id;
        size_t Seen = 0, Written = 0;
        qint64 ChangedAt = 0, PendingSince = -1;
        bool HasCopy = false;
        std::future<void> Job;
    };
    void OfferCopies();
    // Opens the chosen copies, each in a window, with progress and Cancel.
    void RecoverAll(const std::vector<mozek::RecoveryCopy>& copies, const std::vector<size_t>& chosen,
                    TProgressDlg& progress);
    // Tells the user, once, why no copies are kept.
    void SayNotKeeping(const QString& why);
    void Recover(const mozek::RecoveryCopy& copy);
    Watch& WatchOf(TChild* window);
    // The copy goes; the watch starts over.
    void Drop(Watch& watch);
    static void Finish(Watch& watch);

    mozek::RecoveryFolder folder_{std::string()};
    mozek::RecoveryLock lock_;
    // The number our copies are named by: the lock's.
    long pid_;
    std::future<std::vector<mozek::RecoveryCopy>> listing_;
    uint64_t lastWindow_ = 0;
    bool keeping_ = false;
    std::vector<std::unique_ptr<Watch>> watches_;
    // The watches by window, so that thousands of windows cost no more per
    // window than a few.
    std::unordered_map<const TChild*, Watch*> byWindow_;
    QTimer* timer_;
    QElapsedTimer clock_;
};
