#pragma once
// What a run has on disk that is not finished yet: the hidden names of its
// files under way, tied to the run by a lock instead of a process id, and what
// to undo when the run is stopped by Ctrl+C or SIGTERM.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace mozek {

// Held around each change on disk that a stop must not split: the undo that a
// stop runs waits for it, so it sees every change whole, with its undo known.
std::recursive_mutex& RunFilesMutex();

// Registers what to do if the run is stopped before Forget(handle); undos run
// newest first.
uint64_t UndoOnStop(std::function<void()> undo);
void Forget(uint64_t handle);

// A new hidden name in folder for a file of this run, ".~mz<12 hex>-<6 hex>"
// and suffix (only ".set", a set's record, or none), not yet made. The 12 digits name the lock file ".~mz<12 hex>" there, which
// this run holds (flock) while it has names in the folder, so that another run,
// in another PID namespace too, can tell that they are in use. The name is
// removed if the run is stopped; TemporaryGone says it is no longer there.
// Empty, with errno set, when the folder takes no lock file.
std::string NewTemporaryName(const std::string& folder, std::string_view suffix = {});
void TemporaryGone(const std::string& name);

// Once per folder and process: removes the hidden names of runs that hold no
// lock on them any more (killed, or ended with a power cut), after settling a
// set such a run left between its renames (SetIntent).
void RemoveStaleTemporaries(const std::string& folder);

// Does the same, at once, in every folder where an ended run left hidden
// names, as the state folder tells; to be called when a program starts,
// before anything else touches those folders. One line for each set settled,
// to tell the user.
std::vector<std::string> SettleUnfinishedRuns();

// Ctrl+C, SIGTERM and a terminal hang-up undo what the run has under way
// (temporary files, folders it made, files of a set already in place) and end
// it with 128 + the signal: 130, 143 or 129. To be
// called first in main, before any thread starts: the signals are taken by a
// thread of their own, so the undo runs as ordinary code. Throws
// std::bad_alloc when that thread cannot be started.
void UndoOnStopSignals();

// While fd is not -1, the stop signals are not a stop: their numbers are
// written to fd, for a loop that ends itself between its steps (a watch).
void PassStopSignalsTo(int fd);

// A stop still undoes what is under way, but ends the run with status instead
// (a watch, which Ctrl+C is the way to end).
void StopsEndWith(int status);

} // namespace mozek
