// SPDX-License-Identifier: MIT
#include "util/file_read.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel {

namespace {

// Reads a regular file into a string under a size limit, and reports failure in the returned
// TFileData rather than by exception. Both public readers go through Read, which opens, checks the
// type on the open descriptor, then loops until end of file or limit; TFd closes the descriptor on
// each way out.
struct TFd {
    int Fd;
    ~TFd() {
        if (Fd >= 0) ::close(Fd);
    }
};

TFileData Failure(const std::string& path, std::string reason, bool tooLarge = false) {
    TFileData file;
    file.Error = (path.empty() ? std::string("\"\"") : path) + ": " + reason;
    // Moved only after Error has used it. Ok() tests Reason, so a failure needs a non-empty one.
    file.Reason = std::move(reason);
    file.TooLarge = tooLarge;
    return file;
}

} // namespace

std::string NotRegularReason(unsigned mode) {
    if (S_ISDIR(mode)) return "is a directory";
    if (S_ISFIFO(mode)) return "is a FIFO";
    if (S_ISCHR(mode)) return "is a character device";
    if (S_ISBLK(mode)) return "is a block device";
    if (S_ISSOCK(mode)) return "is a socket";
    return "is not a regular file";
}

namespace {

TFileData Read(const std::string& path, size_t maxBytes, bool startOnly) {
    if (path.empty()) return Failure(path, "no file name");
    TFd file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.Fd < 0) return Failure(path, std::strerror(errno));
    struct stat info {};
    if (::fstat(file.Fd, &info) != 0) return Failure(path, std::strerror(errno));
    if (!S_ISREG(info.st_mode)) return Failure(path, NotRegularReason(info.st_mode));
    auto tooLarge = [&] {
        return Failure(path, "is larger than " + std::to_string(maxBytes) + " bytes", true);
    };
    if (uint64_t(info.st_size) > maxBytes && !startOnly) return tooLarge();
    // The size may change while we read: read to the end, but never past the limit.
    TFileData result;
    std::string& data = result.Data;
    // The reported size is only a first guess; the loop below copes with a file that grows or
    // shrinks.
    data.resize(size_t(std::min<uint64_t>(uint64_t(info.st_size), maxBytes)));
    size_t used = 0;
    for (;;) {
        if (used == data.size()) {
            if (startOnly && used == maxBytes) break;
            if (data.size() > maxBytes) return tooLarge();
            // Room for one byte past the limit tells a full file from a larger one: with a limit
            // of 100, a 101st byte fills the buffer and the next round refuses it.
            data.resize(std::min(maxBytes + 1, data.size() + 4096));
        }
        ssize_t n = ::read(file.Fd, data.data() + used, data.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Failure(path, std::strerror(errno));
        if (n == 0) break;
        used += size_t(n);
    }
    data.resize(used);
    return result;
}

} // namespace

TFileData ReadFileBounded(const std::string& path, size_t maxBytes) { return Read(path, maxBytes, false); }

TFileData ReadFileStart(const std::string& path, size_t maxBytes) { return Read(path, maxBytes, true); }

} // namespace qel
