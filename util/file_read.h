// SPDX-License-Identifier: MIT
// The one reader of the files a user names (games, snapshots, images, sources, symbols). Only a regular
// file is read: it is opened without blocking and checked before the first read, so a FIFO or a device
// gives an error instead of a hang or a read without end, and nothing past the caller's limit is taken
// into memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace qel {

struct TFileData {
    std::string Data;      // the whole file, when it was read
    std::string Reason;    // why it was not, e.g. "is a directory"; empty when it was
    std::string Error;     // the reason with the file's name: "games/x.rkp: is a directory"
    bool TooLarge = false; // it holds more than the limit

    bool Ok() const { return Reason.empty(); }
    std::span<const uint8_t> Bytes() const {
        return {reinterpret_cast<const uint8_t*>(Data.data()), Data.size()};
    }
};

// Reads the file at path whole, at most maxBytes of it.
TFileData ReadFileBounded(const std::string& path, size_t maxBytes);
// Reads the first maxBytes of the file at path (all of a shorter one); the rest is left unread.
TFileData ReadFileStart(const std::string& path, size_t maxBytes);

// What a file of this mode is, as a reason it cannot be read or written: "is a directory", "is a FIFO",
// "is a character device", "is a block device", "is a socket", "is not a regular file".
std::string NotRegularReason(unsigned mode);

} // namespace qel
