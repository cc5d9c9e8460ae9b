// SPDX-License-Identifier: MIT
// The ROM and character-generator images built from resources/ and carried inside the programs.
#pragma once

#include <cstdint>
#include <span>

namespace qel {

std::span<const uint8_t> RomResource();  // ROM2: the monitor, 8192 bytes
std::span<const uint8_t> FontResource(); // FONT: the character generator, 8192 bytes

} // namespace qel
