// SPDX-License-Identifier: MIT
#include "shell/tape_file.h"

#include "machine/tape.h"
#include "util/file_read.h"

#include <cerrno>
#include <cstring>

namespace qel {

TTapeFile ReadTapeFile(const std::string& path) {
    TTapeFile file;
    // A file past the tape's size is read up to it: the loader takes what it needs from the start.
    TFileData data = ReadFileStart(path, MaxTapeFileSize);
    if (!data.Ok()) {
        bool missing = data.Reason == std::strerror(ENOENT) || data.Reason == std::strerror(ENOTDIR) ||
                       data.Reason == std::strerror(ENAMETOOLONG) || data.Reason == "no file name";
        file.Error = (path.empty() ? std::string("\"\"") : path) + ": " +
                     (missing ? "File not found" : "File access denied (" + data.Reason + ")");
        return file;
    }
    file.Bytes.assign(data.Bytes().begin(), data.Bytes().end());
    return file;
}

} // namespace qel
