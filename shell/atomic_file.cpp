// SPDX-License-Identifier: MIT
#include "shell/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace qel {

namespace {

// Replaces a file's contents in one step: WriteFileAtomically settles which file is meant,
// CreateTemporary makes a new one beside it, WriteAll fills it, and a rename puts it over the old
// name. The order protects the old file, as contents and mode are in place and flushed before the
// name changes hands. Failures travel as errno values until Fail turns them into text, so a value
// has to be picked up before a later system call overwrites it.
std::string Reason(int err) { return std::strerror(err); }

bool Fail(std::string& error, const std::string& path, int err) {
    error = path + ": " + Reason(err);
    return false;
}

// A name of its own in the folder of target: ".name.XXXXXXXX.tmp", created exclusively.
int CreateTemporary(const std::filesystem::path& target, std::string& tempPath) {
    std::random_device entropy;
    // Only a name already taken leads to another try. Any other error goes back at once, with
    // errno telling the caller why.
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x.tmp", unsigned(entropy()));
        std::string name = ".";
        name += target.filename().string();
        name += suffix;
        // The folder has to be the target's own, because rename cannot move a file from one file
        // system to another.
        tempPath = (target.parent_path() / name).string();
        // The mode is that of a new file under the user's umask; an existing file's mode is copied later.
        int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

bool WriteAll(int fd, std::span<const uint8_t> bytes) {
    size_t done = 0;
    // A write may take fewer bytes than it was offered, so the loop goes on from what is done.
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno, so one is supplied for the caller to report.
            if (n == 0) errno = EIO;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

} // namespace

bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes, std::string& error) {
    if (path.empty()) return Fail(error, "\"\"", ENOENT);
    std::filesystem::path target = path;
    // A link is followed, so the link stays and the file it names is replaced.
    struct stat info {};
    bool exists = false;
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        std::error_code ec;
        std::filesystem::path resolved = std::filesystem::weakly_canonical(target, ec);
        if (!ec) target = resolved;
    }
    if (::stat(target.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) {
            error = path + ": not a regular file";
            return false;
        }
        exists = true;
    } else if (errno != ENOENT) {
        return Fail(error, path, errno);
    }
    if (target.filename().empty()) return Fail(error, path, EISDIR);

    std::string tempPath;
    int fd = CreateTemporary(target, tempPath);
    if (fd < 0) return Fail(error, path, errno);
    bool ok = WriteAll(fd, bytes);
    // The mask keeps the permission bits and drops the file type: 0100644 becomes 0644.
    if (ok && exists) ok = ::fchmod(fd, info.st_mode & 07777) == 0;
    if (ok) ok = ::fsync(fd) == 0;
    // Saved before close and unlink, which may change errno.
    int err = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(tempPath.c_str(), target.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(tempPath.c_str());
        return Fail(error, path, err);
    }
    // The rename itself reaches the disk with the folder.
    std::string folder = target.parent_path().empty() ? "." : target.parent_path().string();
    // Failing to open the folder is not reported, since the new file already has its name.
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

} // namespace qel
