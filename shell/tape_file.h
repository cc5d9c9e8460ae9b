// SPDX-License-Identifier: MIT
// Reading the RKP file the user names for the tape: opened without blocking, so a FIFO or a device can
// never hang the program, and refused unless it is a regular file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qel {

struct TTapeFile {
    std::vector<uint8_t> Bytes; // what was read, at most MaxTapeFileSize bytes
    // "PATH: File not found" or "PATH: File access denied (REASON)", e.g. "(is a directory)"
    std::optional<std::string> Error;
};

TTapeFile ReadTapeFile(const std::string& path);

} // namespace qel
