// SPDX-License-Identifier: MIT
// A small PNG writer for screenshots: 8-bit RGB, no filtering, the image data in stored (uncompressed)
// deflate blocks. Needs nothing beyond the standard library.
#pragma once

#include "machine/machine.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qel {

// The PNG file's bytes for width x height pixels given as red, green, blue bytes, row after row from the
// top; empty when there is no such picture. EncodePng: the machine's ScreenBitmap (blue, green, red).
std::vector<uint8_t> EncodePngRgb(int width, int height, std::span<const uint8_t> rgb);
std::vector<uint8_t> EncodePng(const TMachine& m);

// Writes width x height pixels given as red, green, blue bytes, row after row from the top. The file is
// written atomically (shell/atomic_file.h): on failure the old file stays and error names the reason.
bool WritePngRgb(const std::string& path, int width, int height, std::span<const uint8_t> rgb,
                 std::string& error);
bool WritePngRgb(const std::string& path, int width, int height, std::span<const uint8_t> rgb);

// Writes the machine's ScreenBitmap (blue, green, red) as an RGB PNG, atomically as above.
bool WritePng(const std::string& path, const TMachine& m, std::string& error);
bool WritePng(const std::string& path, const TMachine& m);

} // namespace qel
