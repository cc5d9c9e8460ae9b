// Loading a user-named ROM or character-generator image (--rom, --font): exactly 8 192 bytes.
#pragma once

#include "machine/machine.h"

#include <string>

namespace qel {

// Reads the file into image; on failure returns false and leaves a message naming the file in error.
bool LoadImageFile(const std::string& path, std::array<uint8_t, ImageSize>& image, std::string& error);

} // namespace qel
