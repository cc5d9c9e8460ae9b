// SPDX-License-Identifier: MIT
#include "util/output_file.h"

#include "util/file_read.h"
#include "util/temporaries.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <signal.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace qel {

namespace {

// 65536 bytes: Open reserves this much, and Write uses it to decide when to flush and when a piece
// bypasses the buffer.
constexpr size_t BufferBytes = 64 * 1024;

std::string Named(const std::string& path) { return path.empty() ? std::string("\"\"") : path; }

// The folder part, in a form that can be opened: "x.png" gives ".", "/x.png" gives "/",
// "out/x.png" gives "out".
std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows a chain of symbolic links to the name that is finally written (which may not exist yet).
bool FollowLinks(const std::string& path, std::string& target, int& err) {
    target = path;
    // The hop limit ends a cycle such as a -> b -> a, which is reported as ELOOP.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        // A failing lstat also ends the chain with success, since the final name need not exist;
        // CheckOutput's stat then sorts out the other errors.
        if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
        char buffer[PATH_MAX];
        ssize_t n = ::readlink(target.c_str(), buffer, sizeof buffer - 1);
        if (n < 0) {
            err = errno;
            return false;
        }
        // readlink adds no terminating zero, so the length has to come from n.
        std::string link(buffer, size_t(n));
        // A relative link counts from the folder that holds the link: "out/latest" pointing to
        // "run1.png" becomes "out/run1.png".
        target = link[0] == '/' ? link : FolderOf(target) + "/" + link;
    }
    err = ELOOP;
    return false;
}

// write may take only part of the data, so the loop goes on from where it stopped. On false, errno
// holds the reason; a write of 0 bytes sets none, hence EIO.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

// The writer's process id in a temporary file's name "NAME.part-PID-XXXXXX" (XXXXXX six hex digits);
// 0 for a name of another form.
pid_t TemporaryOwner(std::string_view name) {
    size_t part = name.rfind(".part-");
    if (part == std::string_view::npos) return 0;
    std::string_view rest = name.substr(part + 6);
    size_t dash = rest.find('-');
    // For "a.rkp.part-1234-0a1b2c" rest is "1234-0a1b2c": dash is 4 and the size 11 = 4 + 7, the
    // dash and six hex digits. At most nine digits of process id keep the number inside 32 bits.
    if (dash == 0 || dash == std::string_view::npos || dash > 9 || rest.size() != dash + 7) return 0;
    long pid = 0;
    for (char c : rest.substr(0, dash)) {
        if (c < '0' || c > '9') return 0;
        pid = pid * 10 + (c - '0');
    }
    for (char c : rest.substr(dash + 1))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return 0;
    return pid > 0 ? pid_t(pid) : 0;
}

// A name of its own beside target: "NAME.part-PID-XXXXXX", visible, created exclusively with the mode a
// new file gets under the umask. The process id says whose it is (RemoveDeadTemporaries).
int CreateTemporary(const std::string& target, std::string& tempPath) {
    std::random_device entropy;
    std::string folder = FolderOf(target), base = BaseOf(target);
    // Leaves room for the suffix, which takes 13 characters plus the digits of the process id, so
    // that a long base name does not exceed the folder's name limit.
    if (base.size() > NAME_MAX - 24) base.resize(NAME_MAX - 24);
    for (int attempt = 0; attempt < 64; ++attempt) {
        char suffix[40];
        std::snprintf(suffix, sizeof suffix, ".part-%ld-%06x", long(::getpid()),
                      unsigned(entropy() & 0xFFFFFF));
        tempPath = (target.find('/') == std::string::npos ? base : folder + "/" + base) + suffix;
        int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        // Only a name already taken is worth another random suffix; any other failure returns -1
        // at once with errno intact for Open.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Removes the temporary files in folder left by writers that are gone (killed before they could remove
// them): regular files named by CreateTemporary whose process no longer exists. A file of a running
// process, or of any other name, is never touched.
void RemoveDeadTemporaries(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(dir)) {
        pid_t owner = TemporaryOwner(entry->d_name);
        if (owner == 0 || owner == self) continue;
        // Signal 0 sends nothing and only tests whether the process exists. EPERM means that it
        // does, under another user, so only ESRCH lets the file go.
        if (::kill(owner, 0) == 0 || errno != ESRCH) continue; // alive, or not ours to know
        std::string path = (folder == "/" ? std::string() : folder) + "/" + entry->d_name;
        struct stat info {};
        // lstat rather than stat, so a symbolic link with such a name is not taken for a regular
        // file.
        if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(path.c_str());
    }
    ::closedir(dir);
}

} // namespace

bool CheckOutput(const std::string& path, TOutputTarget& target, std::string& error) {
    target = {};
    target.Path = path;
    if (path.empty()) {
        error = "\"\": an empty file name";
        return false;
    }
    int err = 0;
    if (!FollowLinks(path, target.Target, err)) {
        error = path + ": " + std::strerror(err);
        return false;
    }
    struct stat info {};
    if (::stat(target.Target.c_str(), &info) == 0) {
        // A FIFO or character device, such as /dev/null, is written directly, so the folder checks
        // below do not apply to it.
        if (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode)) {
            target.Kind = TOutputKind::Stream;
            return true;
        }
        if (!S_ISREG(info.st_mode)) {
            error = path + ": " + NotRegularReason(info.st_mode);
            return false;
        }
        target.Kind = TOutputKind::Regular;
        // Kept for Complete, which gives the temporary file the permissions of the file it
        // replaces.
        target.Mode = info.st_mode & 07777;
        // A file its owner made read-only is refused, as cp refuses it (whoever runs the program).
        if ((info.st_mode & 0222) == 0) {
            error = path + ": " + std::strerror(EACCES) + " (the file is read-only)";
            return false;
        }
        if (::access(target.Target.c_str(), W_OK) != 0) {
            error = path + ": " + std::strerror(errno);
            return false;
        }
    } else if (errno != ENOENT) {
        error = path + ": " + std::strerror(errno);
        return false;
    } else if (!target.Target.empty() && target.Target.back() == '/') {
        error = path + ": " + std::strerror(EISDIR);
        return false;
    }
    // The file is made beside its target: the folder must be there and take a new file.
    std::string folder = FolderOf(target.Target);
    if (::stat(folder.c_str(), &info) != 0) {
        error = path + ": the folder " + folder + " " +
                (errno == ENOENT ? std::string("does not exist")
                                 : std::string("cannot be reached: ") + std::strerror(errno));
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        error = path + ": " + folder + " is not a folder";
        return false;
    }
    // Creating the temporary file and renaming it both change the folder's entries, which takes
    // write and search permission on the folder itself.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        error = path + ": cannot write in the folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Compares device and inode, so different spellings, symbolic links and hard links of one file
// match. False when either cannot be reached, for instance an output not yet created.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat x {
    }, y{};
    return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
           x.st_ino == y.st_ino;
}

TOutputFile::~TOutputFile() { Abort(); }

// Takes the error number by value because the system calls in Abort may overwrite errno.
bool TOutputFile::Fail(std::string& error, int err) {
    error = Named(Target.Path) + ": " + std::strerror(err);
    Abort();
    return false;
}

// Starts afresh: an unfinished earlier output is dropped first, its temporary file included.
// Opening a FIFO waits here until a reader has it open.
bool TOutputFile::Open(const std::string& path, std::string& error) {
    Abort();
    Error = 0;
    Written = 0;
    Completed = false;
    if (!CheckOutput(path, Target, error)) return false;
    if (Target.Kind == TOutputKind::Stream) {
        Fd = ::open(Target.Target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    } else {
        Fd = CreateTemporary(Target.Target, TempPath);
        if (Fd >= 0) {
            Slot = RegisterTemporary(TempPath.c_str());
            RemoveDeadTemporaries(FolderOf(Target.Target));
        }
    }
    if (Fd < 0) {
        int err = errno;
        // TempPath still holds the last name tried, which may be another writer's file; clearing
        // it keeps Abort from unlinking that.
        TempPath.clear();
        return Fail(error, err);
    }
    Buffer.reserve(BufferBytes);
    return true;
}

// The first error stays in Error and blocks later writes. The buffer is emptied even on failure,
// so its bytes are not tried again.
bool TOutputFile::Flush() {
    if (Buffer.empty()) return true;
    bool ok = Error == 0 && WriteAll(Fd, Buffer.data(), Buffer.size());
    if (!ok && Error == 0) Error = errno ? errno : EIO;
    Buffer.clear();
    return ok;
}

void TOutputFile::Write(std::span<const uint8_t> bytes) {
    if (Fd < 0 || Error) return;
    Written += bytes.size();
    // With 60000 bytes buffered, 10000 more would make 70000, over 65536: the 60000 go out and the
    // 10000 are buffered. A piece of 65536 or more is then written directly, without a copy.
    if (Buffer.size() + bytes.size() > BufferBytes) {
        Flush();
        if (bytes.size() >= BufferBytes) {
            if (!WriteAll(Fd, bytes.data(), bytes.size())) Error = errno ? errno : EIO;
            return;
        }
    }
    Buffer.insert(Buffer.end(), bytes.begin(), bytes.end());
}

void TOutputFile::WriteAt(uint64_t offset, std::span<const uint8_t> bytes) {
    if (Fd < 0 || Error || !Seekable()) return;
    // Buffered bytes may cover the range being patched and would overwrite the patch if written
    // later. pwrite leaves the file position alone, so later Writes still append at the end.
    if (!Flush()) return;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::pwrite(Fd, bytes.data() + done, bytes.size() - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            Error = n == 0 ? EIO : errno;
            return;
        }
        done += size_t(n);
    }
}

bool TOutputFile::Complete(std::string& error) {
    if (Completed) return true;
    if (Fd < 0) {
        error = Named(Target.Path) + ": not open for writing";
        return false;
    }
    // The result can be ignored because a failure stays in Error, which is read next.
    Flush();
    int err = Error;
    if (!err && Seekable()) {
        if (Target.Kind == TOutputKind::Regular && ::fchmod(Fd, Target.Mode) != 0) err = errno;
        // The data must be on the disk before Commit renames the file, or a crash could leave the
        // final name on incomplete contents.
        if (!err && ::fsync(Fd) != 0) err = errno;
    }
    if (::close(Fd) != 0 && !err) err = errno;
    // Cleared even when close failed, so that Abort, reached through Fail, does not close the
    // descriptor a second time.
    Fd = -1;
    if (err) return Fail(error, err);
    Completed = true;
    return true;
}

bool TOutputFile::Commit(std::string& error) {
    if (!Completed && !Complete(error)) return false;
    if (!Seekable()) return true;
    // A successful Commit empties TempPath but leaves Completed set, so a second Commit ends here.
    if (TempPath.empty()) {
        error = Named(Target.Path) + ": already written";
        return false;
    }
    // Renames onto the resolved Target.Target, not Path, so a symbolic link the user named
    // survives. Both names are in one folder, so the old file is replaced in a single step.
    if (::rename(TempPath.c_str(), Target.Target.c_str()) != 0) return Fail(error, errno);
    TempPath.clear();
    ReleaseTemporary(Slot);
    Slot = -1;
    // The rename itself reaches the disk with the folder.
    int dirFd = ::open(FolderOf(Target.Target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failure here is not reported: the file already stands complete under its final name.
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

// Can be called in any state, and the destructor relies on that. After a successful Commit
// TempPath is empty, so the finished file stays. Target and Error are left as they are.
void TOutputFile::Abort() {
    if (Fd >= 0) ::close(Fd);
    Fd = -1;
    if (!TempPath.empty()) ::unlink(TempPath.c_str());
    TempPath.clear();
    ReleaseTemporary(Slot);
    Slot = -1;
    Buffer.clear();
    Completed = false;
}

// Write reports nothing itself; its failure waits in Error. On an early return the destructor
// removes what was begun.
bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes, std::string& error) {
    TOutputFile file;
    if (!file.Open(path, error)) return false;
    file.Write(bytes);
    return file.Finish(error);
}

} // namespace qel
