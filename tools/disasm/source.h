// SPDX-License-Identifier: MIT
// A program image turned back into source that qel-asm assembles to the same bytes: the code the image's
// entry points reach, followed through jumps, calls and RSTs, as instructions; every other byte as DB.
// Jump and call targets inside the image get labels: a name from the symbol file, else L1234 (its
// address); names of the symbol file outside the image (or inside an instruction) that the code uses
// are defined by EQU at the top. Names marked as numbers in the symbol file are never used.
#pragma once

#include "disasm/symbols.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qel::assembler {

struct TImage {
    uint16_t Origin = 0;
    std::vector<uint8_t> Bytes; // from Origin, at most up to 0FFFFH
};

// The block of an RKP game file (first and last address, big-endian, then the bytes); nothing and a
// reason when the file is too short or its addresses run backwards.
std::optional<TImage> ImageFromRkp(std::span<const uint8_t> file, std::string& error);

struct TDisasmOptions {
    std::vector<uint16_t> Entries; // where code starts; the image's first address is always one
    TAddressNames Names;           // the addresses' names (labels only)
    std::string Title;             // the comment line at the top, e.g. the file's name
};

// The source text of the image.
std::string DisassembleToSource(const TImage& image, const TDisasmOptions& options);

} // namespace qel::assembler
