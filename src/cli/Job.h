// A compose kept in a file: the job file, read as a command line, written from
// one; frame patterns; and the stamp that says when a sheet is up to date.
#pragma once

#include "Cli.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mozek::cli {

// The options a job file holds, as the command line gives them: its paths
// resolved from the job file's folder. Refuses, naming the file, the line and
// the key, what is not JSON, an unknown key, a value of the wrong type, a
// frame that is not there and a pattern that matches nothing.
Args ReadJob(const std::string& path);

// The job file's options, each one the command line gives replacing it (a
// border replaces a crop rectangle and the other way round); frames on the
// command line replace the file's.
Args MergeJob(const Args& job, const Args& commandLine);

// The job's options as a job file at path, paths relative to its folder.
void SaveJob(const std::string& path, const Args& a);

// Whether an input is a pattern rather than a file: it has * or ? and no
// file of that name exists.
bool IsPattern(const std::string& input);

// The frames of the inputs: a pattern by its matches in name order, the files
// this output's last run wrote (ours) left out. A pattern that matches
// nothing is refused naming it, and so is one that matches an output (a
// frame the run would destroy).
std::vector<std::string> ExpandFrames(const std::vector<std::string>& inputs,
                                      const std::vector<std::string>& outputs, const std::vector<std::string>& ours);

// What the outputs of a compose were made from, beside its sheet as
// SHEET.stamp: the program's version, a digest of the job (options, frame
// paths, sizes and modification times, and the pixels' bytes of frames
// changed as late as the compose began), and each output's size and time.
class Stamp {
public:
    // When the compose begins, before any frame is read.
    static int64_t Now();
    static std::string PathFor(const std::string& sheet);

    // The digest of a, its frames as given, compared with frames changed at
    // or after since by their bytes too.
    static uint64_t Digest(const Args& a, const std::vector<std::string>& frames, int64_t since);

    // True when the stamp at path was written for this digest by this
    // version, and every output it lists is as it left it.
    static bool UpToDate(const std::string& path, const Args& a, const std::vector<std::string>& frames);

    static void Write(const std::string& path, uint64_t digest, int64_t since, const std::vector<std::string>& outputs);

    // What the compose that wrote the stamp at path wrote, as it said.
    static std::vector<std::string> Written(const std::string& path);

    // Removes what the compose that wrote the stamp at path wrote and this one
    // (writing outputs) does not, as it left them: a sheet split otherwise
    // leaves no stale part or data behind for a loader to find.
    static void RemoveStale(const std::string& path, const std::vector<std::string>& outputs);
};

// Composes once, unless the stamp says the outputs are up to date (without
// force): then prints "up to date" unless quiet. Returns whether it wrote.
// beforeCommit, when given, may keep the outputs as they were
// (SheetJob::BeforeCommit).
bool ComposeOnce(const Args& a, bool force, bool quiet, const std::function<bool()>& beforeCommit = {});

// Composes, then again each time the frames, their folders' patterns or the
// job file change, until interrupted. Returns the exit status.
int Watch(const Args& commandLine, const std::string& jobPath);

} // namespace mozek::cli
