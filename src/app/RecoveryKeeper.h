#pragma once
#include "project/Recovery.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <future>
#include <memory>
#include <vector>

class QTimer;
class TChild;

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

    // Takes the lock, offers the copies left behind, then starts keeping copies.
    void Start();
    // One look at the windows, at `now` milliseconds of a steady clock.
    void Tick(qint64 now);
    // Until every copy being written is on disk.
    void WaitForWrites();
    // Where the window's copy is kept; empty before it is watched.
    QString CopyPathOf(const TChild* window) const;
    const mozek::RecoveryFolder& Folder() const { return folder_; }

private:
    struct Watch {
        QPointer<TChild> Window;
        std::string Id;
        size_t Seen = 0, Written = 0;
        qint64 ChangedAt = 0, PendingSince = -1;
        bool HasCopy = false;
        std::future<void> Job;
    };
    void OfferCopies();
    void Recover(const mozek::RecoveryCopy& copy);
    Watch& WatchOf(TChild* window);
    // The copy goes; the watch starts over.
    void Drop(Watch& watch);
    static void Finish(Watch& watch);

    mozek::RecoveryFolder folder_{std::string()};
    long pid_;
    uint64_t lastWindow_ = 0;
    bool keeping_ = false;
    std::vector<std::unique_ptr<Watch>> watches_;
    QTimer* timer_;
    QElapsedTimer clock_;
};
