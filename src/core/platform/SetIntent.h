#pragma once
// What a set of files is about to do, on disk before its first rename: every
// target with its complete new file and the old one kept, so that a run killed
// between the renames is finished, or undone, by the next run that meets it.
#include "platform/FileIO.h"

#include <string>
#include <vector>

namespace mozek {

struct SetIntentEntry {
    // Absolute paths: the next run may start anywhere.
    std::string Target, Fresh, Old;
    FileId FreshId, OldId;
    // Written over in place: its old contents wait in the state folder, at Old.
    bool InPlace = false;
};

// The record of one set, written durably (file and folder synced) into each
// folder the set renames in; removed once the set is whole. While it stands,
// this run holds a lock on it.
class SetIntent {
public:
    // copies: the hidden names of the record, one in each folder, the first of
    // them the one that counts.
    SetIntent(std::vector<std::string> copies, std::vector<SetIntentEntry> entries);
    SetIntent(const SetIntent&) = delete;
    SetIntent& operator=(const SetIntent&) = delete;
    // Removes the record, whatever became of the set.
    ~SetIntent();

    // "Cannot create file" the first copy, with the cause, when it cannot be
    // made durable.
    void Write();
    // The set is whole or wholly undone: the record goes, the first copy first.
    void Remove();

private:
    std::vector<std::string> copies_, written_;
    std::vector<SetIntentEntry> entries_;
    int lock_ = -1;
};

// Whether a hidden name is the record of a set.
bool IsSetIntentName(const std::string& name);

// Settles the set whose record (or a copy of it) is at path, left by a run that
// holds no lock on it any more: finished when every new file is still there,
// else every old file put back. False when the record is in use, by a live run
// or another that settles it. A line to tell the user is added to said.
bool SettleSetIntent(const std::string& path, std::vector<std::string>& said);

} // namespace mozek
