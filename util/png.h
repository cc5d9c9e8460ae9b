// SPDX-License-Identifier: MIT
// PNG pictures: 8-bit RGB, rows unfiltered, the image data compressed with zlib.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qel {

// The PNG file of width x height pixels given as red, green, blue bytes, row after row from the top;
// empty when the size is not positive or rgb holds too few bytes.
std::vector<uint8_t> EncodePngRgb(int width, int height, std::span<const uint8_t> rgb);

// Writes the picture as a PNG file through util/output_file.h: on failure the old file stays and error
// names the file and the reason.
bool WritePngRgb(const std::string& path, int width, int height, std::span<const uint8_t> rgb,
                 std::string& error);

} // namespace qel
