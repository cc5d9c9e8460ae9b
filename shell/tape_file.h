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
    std::vector<uint8_t> Bytes;       // what was read, at most MaxTapeFileSize bytes
    std::optional<std::string> Error; // "File not found" or "File access denied"
};

TTapeFile ReadTapeFile(const std::string& path);

} // namespace qel
