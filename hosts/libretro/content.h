// SPDX-License-Identifier: MIT
// The content a frontend loads: one RKP file, or an .m3u playlist of RKP files (one name a line,
// relative to the playlist's folder; blank lines and lines starting with # left out). Each is a tape the
// monitor's I can read; the frontend's disk control picks among them. Also the names tape saves go to.
#pragma once

#include "hosts/libretro/texts.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qel {

struct TContentTape {
    std::string Path; // as the playlist or the frontend names it
    std::string Name; // the file's name, for notes and the frontend's list
    std::vector<uint8_t> Rkp;
};

constexpr size_t MaxPlaylistTapes = 64;

// The file's name without its folder.
std::string BaseName(const std::string& path);

// Reads one tape: the frontend's bytes when it gives them, else the file. false and a message naming the
// file once when it cannot be read, is larger than any block or is not a whole RKP.
bool ReadTape(const std::string& path, const void* data, size_t size, TLanguage language, TContentTape& tape,
              std::string& error);

// The content's tapes: those the playlist names, or the one file.
bool ReadContent(const std::string& path, const void* data, size_t size, TLanguage language,
                 std::vector<TContentTape>& tapes, std::string& error);

// The checksum the monitor computes over a block (its CHKSUM): for each byte the low half adds the byte,
// and for all but the last the high half adds the byte and the low half's carry.
uint16_t BlockChecksum(std::span<const uint8_t> block);

// For a whole RKP whose recorded checksum differs from its block's: the block's and the recorded one.
struct TChecksumMismatch {
    uint16_t Computed, Recorded;
};
std::optional<TChecksumMismatch> FindChecksumMismatch(std::span<const uint8_t> rkp);

// Where a saved block goes in the folder: qel-FIRST-LAST.rkp, or with -2, -3 ... added when that name is
// taken by another file. A file that already holds these very bytes is named instead, with same = true
// (a frontend that runs a frame twice, for run-ahead or netplay, saves the block once). Empty when
// every name up to -999 is taken.
std::string TapeSaveName(const std::string& folder, uint16_t first, uint16_t last,
                         std::span<const uint8_t> rkp, bool& same);

} // namespace qel
