#include "project/Recovery.h"

#include "Error.h"
#include "platform/FileIO.h"
#include "project/Project.h"
#include "project/XBitmap.h"
#include "sheet/SheetLayout.h"
#include "sheet/SheetWriter.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <map>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace mozek {

namespace {
constexpr std::string_view RecordHeader = "Mozek recovery record 1";
constexpr std::string_view CopyExt = ".mzk", RecordExt = ".info", LockExt = ".lock";
constexpr uint64_t MaxRecordBytes = 64 * 1024;

Error InvalidRecord()
{
    return Error("Recovery record is not valid");
}

// Values keep every byte: line breaks and backslashes are escaped.
std::string Escape(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

std::string Unescape(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size())
            throw InvalidRecord();
        switch (text[i]) {
        case '\\': out += '\\'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        default: throw InvalidRecord();
        }
    }
    return out;
}

template <class Int>
std::optional<Int> ParseNumber(std::string_view text)
{
    Int v{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return v;
}

bool EndsWith(std::string_view s, std::string_view end)
{
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// "<pid>-<n>": the process and its window; nothing else is a copy of ours.
std::optional<long> PidOfId(std::string_view id)
{
    const size_t dash = id.find('-');
    if (dash == std::string_view::npos || !ParseNumber<uint64_t>(id.substr(dash + 1)))
        return std::nullopt;
    const auto pid = ParseNumber<long>(id.substr(0, dash));
    return pid && *pid > 0 ? pid : std::nullopt;
}

// A regular file of ours that nobody else may write; links are not followed.
bool OwnFile(const std::string& path, bool& exists)
{
    struct stat st {};
    exists = ::lstat(path.c_str(), &st) == 0;
    return exists && S_ISREG(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string ReadText(const std::string& path, uint64_t maxBytes)
{
    const std::vector<uint8_t> bytes = ReadFileBytes(path, maxBytes, InvalidRecord());
    return std::string(bytes.begin(), bytes.end());
}

void RemoveFile(const std::string& path)
{
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        throw Error("Cannot delete file " + path);
}

void WriteOwnFile(const std::string& path, std::span<const uint8_t> bytes)
{
    WriteFileAtomic(path, bytes);
    ::chmod(path.c_str(), 0600);
}
} // namespace

std::string EncodeRecoveryRecord(const RecoveryRecord& record)
{
    std::string text(RecordHeader);
    text += "\nName=" + Escape(record.Name) + "\nPath=" + Escape(record.Path) +
            "\nTime=" + std::to_string(record.Time) + "\n";
    return text;
}

RecoveryRecord DecodeRecoveryRecord(std::string_view text)
{
    std::map<std::string, std::string, std::less<>> values;
    bool first = true;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        if (end == std::string_view::npos)
            throw InvalidRecord(); // cut short
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (first) {
            if (line != RecordHeader)
                throw InvalidRecord();
            first = false;
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            throw InvalidRecord();
        values[std::string(line.substr(0, eq))] = Unescape(line.substr(eq + 1));
    }
    const auto name = values.find("Name"), path = values.find("Path"), time = values.find("Time");
    if (first || name == values.end() || path == values.end() || time == values.end())
        throw InvalidRecord();
    const auto seconds = ParseNumber<int64_t>(time->second);
    if (!seconds)
        throw InvalidRecord();
    return {name->second, path->second, *seconds};
}

RecoverySnapshot TakeRecoverySnapshot(const ProjectDoc& doc, int64_t time)
{
    RecoverySnapshot s;
    s.Record = {doc.ProjectName, doc.HasFile ? doc.FilePath : std::string(), time};
    s.Data = doc.FileData();
    const size_t shown = size_t(std::clamp<int64_t>(doc.FrameCount, 0, int64_t(doc.Frames.size())));
    // As a save writes them: the names and rows of the frames as they are now.
    s.Data.FrameNames.clear();
    s.Frames.reserve(shown);
    for (size_t i = 0; i < shown; ++i) {
        const TXBitmap* frame = doc.Frames[i];
        s.Frames.push_back(*frame);
        s.Data.FrameNames.push_back(frame->Name);
    }
    s.Data.NoOfRows = RowsFor(doc.FrameCount, doc.NoInRow);
    return s;
}

bool RecoveryFolder::Prepare() const
{
    // The state folder above may be missing too.
    for (size_t slash = path_.find('/', 1); slash != std::string::npos; slash = path_.find('/', slash + 1))
        ::mkdir(path_.substr(0, slash).c_str(), 0700);
    ::mkdir(path_.c_str(), 0700);
    struct stat st {};
    if (::lstat(path_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    return (st.st_mode & 077) == 0 || ::chmod(path_.c_str(), 0700) == 0;
}

bool RecoveryFolder::Safe() const
{
    struct stat st {};
    return ::lstat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

std::string RecoveryFolder::CopyId(long pid, uint64_t n)
{
    return std::to_string(pid) + "-" + std::to_string(n);
}

std::string RecoveryFolder::CopyPath(const std::string& id) const
{
    return path_ + "/" + id + std::string(CopyExt);
}

std::string RecoveryFolder::RecordPath(const std::string& id) const
{
    return path_ + "/" + id + std::string(RecordExt);
}

void RecoveryFolder::Lock(long pid) const
{
    const std::string text = std::to_string(pid) + "\n";
    WriteOwnFile(path_ + "/" + std::to_string(pid) + std::string(LockExt),
                 std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void RecoveryFolder::Unlock(long pid) const
{
    RemoveFile(path_ + "/" + std::to_string(pid) + std::string(LockExt));
}

bool RecoveryFolder::InstanceAlive(long pid, long self) const
{
    if (pid == self || pid <= 0)
        return false;
    const std::string lock = path_ + "/" + std::to_string(pid) + std::string(LockExt);
    bool exists = false;
    if (!OwnFile(lock, exists))
        return false;
    try {
        std::string text = ReadText(lock, 64);
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        if (ParseNumber<long>(text) != pid)
            return false;
    } catch (const Error&) {
        return false;
    }
    // Another user's process with that number cannot be ours: only a process
    // we may signal counts.
    return ::kill(pid_t(pid), 0) == 0;
}

std::vector<RecoveryCopy> RecoveryFolder::List(long self) const
{
    std::vector<RecoveryCopy> copies;
    if (!Safe())
        return copies;
    std::set<std::string> ids;
    if (DIR* dir = ::opendir(path_.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            for (std::string_view ext : {CopyExt, RecordExt})
                if (EndsWith(name, ext) && PidOfId(name.substr(0, name.size() - ext.size())))
                    ids.emplace(name.substr(0, name.size() - ext.size()));
        }
        ::closedir(dir);
    }
    std::map<long, bool> alive;
    for (const std::string& id : ids) {
        const long pid = *PidOfId(id);
        if (!alive.contains(pid))
            alive[pid] = InstanceAlive(pid, self);
        if (alive[pid])
            continue;
        bool copyExists = false, recordExists = false;
        const bool copyOk = OwnFile(CopyPath(id), copyExists), recordOk = OwnFile(RecordPath(id), recordExists);
        if ((copyExists && !copyOk) || (recordExists && !recordOk))
            continue;
        RecoveryCopy copy;
        copy.Id = id;
        copy.Record.Name = id;
        try {
            if (!recordExists)
                throw Error("The recovery record is missing");
            copy.Record = DecodeRecoveryRecord(ReadText(RecordPath(id), MaxRecordBytes));
            if (!copyExists)
                throw Error("The recovery copy is missing");
            DecodeProject(ReadFileBytes(CopyPath(id), MaxProjectFileBytes, Error(std::string(InvalidProjectMessage))));
        } catch (const std::bad_alloc&) {
            copy.Problem = "Out of memory";
        } catch (const std::exception& e) {
            copy.Problem = e.what();
        }
        copies.push_back(std::move(copy));
    }
    std::stable_sort(copies.begin(), copies.end(),
                     [](const RecoveryCopy& a, const RecoveryCopy& b) { return a.Record.Time < b.Record.Time; });
    return copies;
}

void RecoveryFolder::Write(const std::string& id, const RecoverySnapshot& snapshot) const
{
    std::vector<const Bitmap*> frames;
    frames.reserve(snapshot.Frames.size());
    for (const Bitmap& frame : snapshot.Frames)
        frames.push_back(&frame);
    BitmapFrames source(std::move(frames));
    FileReplacement out(CopyPath(id));
    WriteProjectFile(out, snapshot.Data, source);
    // The record first: a copy is never without one, whenever the process dies.
    const std::string record = EncodeRecoveryRecord(snapshot.Record);
    WriteOwnFile(RecordPath(id), std::span(reinterpret_cast<const uint8_t*>(record.data()), record.size()));
    out.Commit();
    ::chmod(CopyPath(id).c_str(), 0600);
}

void RecoveryFolder::Remove(const std::string& id) const
{
    RemoveFile(CopyPath(id));
    RemoveFile(RecordPath(id));
}

void RecoveryFolder::Adopt(const std::string& from, const std::string& to) const
{
    if (::rename(CopyPath(from).c_str(), CopyPath(to).c_str()) != 0)
        throw Error("Cannot rename file " + CopyPath(from));
    ::rename(RecordPath(from).c_str(), RecordPath(to).c_str());
}

void RecoveryFolder::RemoveStaleLocks(long self) const
{
    if (!Safe())
        return;
    std::set<long> locks, withCopies;
    if (DIR* dir = ::opendir(path_.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (EndsWith(name, LockExt)) {
                if (const auto pid = ParseNumber<long>(name.substr(0, name.size() - LockExt.size())))
                    locks.insert(*pid);
            } else if (const size_t dot = name.rfind('.'); dot != std::string_view::npos) {
                if (const auto pid = PidOfId(name.substr(0, dot)))
                    withCopies.insert(*pid);
            }
        }
        ::closedir(dir);
    }
    for (long pid : locks)
        if (pid != self && !withCopies.contains(pid) && !InstanceAlive(pid, self))
            ::unlink((path_ + "/" + std::to_string(pid) + std::string(LockExt)).c_str());
}

} // namespace mozek
