// SPDX-License-Identifier: MIT
#include "tools/asm/user_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace qel::assembler {
namespace {

std::string Reason(int code) { return std::generic_category().message(code); }

// Closes the descriptor on every return path of ReadUserFile.
struct TFd {
    int Fd;
    ~TFd() {
        if (Fd >= 0) ::close(Fd);
    }
};

} // namespace

TUserFile ReadUserFile(const std::string& path, size_t maxBytes) {
    auto failure = [](std::string why) { return TUserFile{std::nullopt, std::move(why), false}; };
    auto tooLarge = [&] {
        return TUserFile{std::nullopt, "is larger than " + std::to_string(maxBytes) + " bytes", true};
    };
    TFd file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (file.Fd < 0) return failure(Reason(errno));
    struct stat info {};
    // Asks the open descriptor, not the path, so the file checked is the one read even if the name
    // is replaced meanwhile.
    if (::fstat(file.Fd, &info) != 0) return failure(Reason(errno));
    if (S_ISDIR(info.st_mode)) return failure("is a directory");
    if (!S_ISREG(info.st_mode)) return failure("is not a regular file");
    if (uint64_t(info.st_size) > maxBytes) return tooLarge();
    // The size may change while we read: read to the end, but never past the limit.
    std::string text(size_t(info.st_size), '\0');
    size_t used = 0;
    for (;;) {
        // A full buffer must grow before the next read, since asking for 0 bytes would return 0
        // and look like the end. It may reach maxBytes + 1: with a limit of 10, filling the
        // eleventh byte proves the file too large, while a file of exactly 10 reads 0 there and
        // passes.
        if (used == text.size()) {
            if (text.size() > maxBytes) return tooLarge();
            text.resize(std::min(maxBytes + 1, text.size() + 4096));
        }
        ssize_t n = ::read(file.Fd, text.data() + used, text.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failure(Reason(errno));
        if (n == 0) break;
        used += size_t(n);
    }
    // Cuts off the tail that no read filled, left by the growth above or by a file that shrank.
    text.resize(used);
    return {std::move(text), {}, false};
}

} // namespace qel::assembler
