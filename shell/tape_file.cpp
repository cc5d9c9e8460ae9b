#include "shell/tape_file.h"

#include "machine/tape.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel {

TTapeFile ReadTapeFile(const std::string& path) {
    TTapeFile file;
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        bool missing = errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG;
        file.Error = missing ? "File not found" : "File access denied";
        return file;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        file.Error = "File access denied";
        return file;
    }
    file.Bytes.resize(MaxTapeFileSize);
    size_t got = 0;
    while (got < file.Bytes.size()) {
        ssize_t n = ::read(fd, file.Bytes.data() + got, file.Bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            file.Error = "File access denied";
            break;
        }
        if (n == 0) break;
        got += size_t(n);
    }
    ::close(fd);
    file.Bytes.resize(got);
    return file;
}

std::optional<std::string> WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes) {
    auto failure = [&path](int error) { return path + ": cannot write the file: " + std::strerror(error); };
    if (path.empty()) return std::string("cannot write a file without a name");
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return failure(EISDIR);
    std::string temp = path + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return failure(errno);
    size_t done = 0;
    int error = 0;
    while (done < bytes.size() && !error) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            error = errno;
        else
            done += size_t(n);
    }
    if (!error && ::fchmod(fd, 0644) != 0) error = errno;
    if (!error && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && !error) error = errno;
    if (!error && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error) {
        ::unlink(temp.c_str());
        return failure(error);
    }
    return std::nullopt;
}

} // namespace qel
