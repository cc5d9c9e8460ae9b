// SPDX-License-Identifier: MIT
// The ROM and character-generator images the machine starts with: the built-in ones, or files the user
// names (--rom, --font), each exactly 8 192 bytes.
#pragma once

#include "machine/machine.h"

#include <optional>
#include <span>
#include <string>

namespace qel {

// Reads the file into image; on failure returns false and leaves a message naming the file in error.
bool LoadImageFile(const std::string& path, std::array<uint8_t, ImageSize>& image, std::string& error);

// The images in use: each span points at the built-in image or at the copy read from a file.
struct TMachineImages {
    std::array<uint8_t, ImageSize> RomFile{}, FontFile{};
    std::span<const uint8_t> Rom, Font;
};

// Fills images from the named files, or the built-in images where no file is named. An empty name is
// refused like any other file that cannot be read.
bool LoadMachineImages(const std::optional<std::string>& romPath, const std::optional<std::string>& fontPath,
                       TMachineImages& images, std::string& error);

} // namespace qel
