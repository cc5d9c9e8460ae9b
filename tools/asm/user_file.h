// SPDX-License-Identifier: MIT
// Reading a file the user names. Only regular files are read: the file is opened without blocking and
// checked before the first read, so a FIFO or a device (/dev/zero) gives an error instead of a hang or a
// read without end, and no file larger than the caller's limit is taken into memory.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace qel::assembler {

struct TUserFile {
    std::optional<std::string> Text; // the whole file; nothing when it cannot be read
    std::string Error;               // why not, e.g. "is a directory"
    bool TooLarge = false;           // it holds more than maxBytes
};

TUserFile ReadUserFile(const std::string& path, size_t maxBytes);

} // namespace qel::assembler
