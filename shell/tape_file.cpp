// SPDX-License-Identifier: MIT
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

} // namespace qel
