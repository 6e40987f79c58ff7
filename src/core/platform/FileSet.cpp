// Files that take their places all together or not at all, and the folders
// made for them.
#include "platform/FileIO.h"

#include "platform/RunFiles.h"
#include "platform/SetIntent.h"

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace mozek {

FileReplacement& FileSet::Add(const std::string& path)
{
    return files_.emplace_back(path);
}

FileReplacement& FileSet::Add(const std::string& path, std::span<const uint8_t> bytes)
{
    return files_.emplace_back(path, bytes);
}

void FileSet::MakeFolders(const std::string& folder)
{
    std::filesystem::path p = std::filesystem::path(folder).lexically_normal();
    if (!p.has_filename())
        p = p.parent_path();
    std::vector<std::filesystem::path> missing;
    std::error_code ec;
    for (std::filesystem::path q = p; !q.empty() && !std::filesystem::exists(q, ec); q = q.parent_path()) {
        missing.push_back(q);
        if (q == q.parent_path())
            break;
    }
    const std::lock_guard lock(RunFilesMutex());
    for (auto q = missing.rbegin(); q != missing.rend(); ++q) {
        if (::mkdir(q->c_str(), 0777) != 0)
            throw Error::CannotCreate(folder, errno);
        const std::string made = q->string();
        folders_.emplace_back(made, UndoOnStop([made] { ::rmdir(made.c_str()); }));
    }
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0)
        throw Error::CannotCreate(folder, errno);
    if (!S_ISDIR(st.st_mode))
        throw Error::CannotCreate(folder, ENOTDIR);
}

void FileSet::Commit()
{
    for (FileReplacement& file : files_)
        file.Prepare();
    if (files_.size() < 2) {
        // One rename is all or nothing by itself.
        for (FileReplacement& file : files_) {
            AtStep();
            file.Place();
        }
    } else {
        CommitWithRecord();
    }
    AtStep();
    for (FileReplacement& file : files_)
        file.Settle();
    const std::lock_guard lock(RunFilesMutex());
    for (const auto& [folder, undo] : folders_)
        Forget(undo);
    folders_.clear();
}

// Several renames: what they are to do goes on disk before the first of them,
// so that a run killed between them is finished or undone by the next.
void FileSet::CommitWithRecord()
{
    std::optional<SetIntent> record;
    size_t placed = 0;
    try {
        std::vector<SetIntentEntry> entries;
        std::vector<std::string> copies, folders;
        for (FileReplacement& file : files_) {
            AtStep();
            file.Stage();
            entries.push_back(file.Entry());
            if (!file.writeInPlace_ && std::find(folders.begin(), folders.end(), file.folder_) == folders.end())
                folders.push_back(file.folder_);
        }
        for (const std::string& folder : folders) {
            copies.push_back(NewTemporaryName(folder, ".set"));
            if (copies.back().empty()) {
                const int error = errno;
                for (const std::string& copy : copies)
                    TemporaryGone(copy);
                throw Error::CannotCreate(files_.front().path_, error);
            }
        }
        if (!copies.empty()) {
            record.emplace(std::move(copies), std::move(entries));
            AtStep();
            record->Write();
        }
        for (; placed < files_.size(); ++placed) {
            AtStep();
            files_[placed].Swap();
        }
    } catch (...) {
        const std::lock_guard lock(RunFilesMutex());
        while (placed > 0)
            files_[--placed].PutBack();
        for (FileReplacement& file : files_)
            if (file.placed_ == FileReplacement::Placed::InPlace)
                file.PutBack();
        throw;
    }
    // Old contents kept in the state folder go while the record stands, so that
    // none is put back over a set that is whole; the record goes before the
    // old files it names.
    for (FileReplacement& file : files_)
        if (file.writeInPlace_) {
            AtStep();
            file.Settle();
        }
    AtStep();
    record.reset();
}

void FileSet::AtStep()
{
    if (atStep_)
        atStep_();
}FileSet::~FileSet()
{
    files_.clear();
    const std::lock_guard lock(RunFilesMutex());
    for (auto f = folders_.rbegin(); f != folders_.rend(); ++f) {
        ::rmdir(f->first.c_str());
        Forget(f->second);
    }
}

} // namespace mozek
