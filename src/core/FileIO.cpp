#include "FileIO.h"
#include "Error.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace mozek {

std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        throw Error::CannotOpen(path);
    struct stat st {};
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(f);
        throw Error::CannotOpen(path);
    }
    std::vector<uint8_t> bytes(size_t(st.st_size));
    const size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), f);
    const bool failed = std::ferror(f);
    std::fclose(f);
    if (failed || got != bytes.size())
        throw Error::ReadError();
    return bytes;
}

std::string WriteTemporaryBeside(const std::string& path, const std::vector<uint8_t>& bytes)
{
    static std::mt19937_64 rng{std::random_device{}()};
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%08llx.tmp", (unsigned long long)(rng() & 0xFFFFFFFFu));
        tmp = path + suffix;
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        throw Error::CannotCreate(path);

    bool ok = true;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            done += size_t(n);
    }
    if (ok && ::fsync(fd) != 0)
        ok = false;
    if (::close(fd) != 0)
        ok = false;
    if (!ok) {
        ::unlink(tmp.c_str());
        throw Error::WriteError();
    }
    return tmp;
}

void CommitTemporary(const std::string& temporary, const std::string& path)
{
    // Keep the permissions of the file being replaced.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        ::chmod(temporary.c_str(), st.st_mode & 07777);
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        throw Error::CannotCreate(path);
    }
}

void DiscardTemporary(const std::string& temporary)
{
    ::unlink(temporary.c_str());
}

void WriteFileAtomic(const std::string& path, const std::vector<uint8_t>& bytes)
{
    CommitTemporary(WriteTemporaryBeside(path, bytes), path);
}

} // namespace mozek
