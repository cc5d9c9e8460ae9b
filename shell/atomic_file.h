// SPDX-License-Identifier: MIT
// Writing a file the user named for saving: the bytes go to a new file in the same folder, are flushed to
// the disk, and only then renamed over the name, so a crash or a full disk never leaves a half-written file
// where a good one was. Nothing is ever opened at the name itself, so a FIFO or a device named by mistake
// can neither block nor be replaced: anything there but a regular file (or a link to one) is refused.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace qel {

// Writes bytes to path atomically. On failure returns false with a message naming the file in error; the
// old file, if any, is left as it was and no temporary file remains.
bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes, std::string& error);

} // namespace qel
