// SPDX-License-Identifier: MIT
// Screenshots: the machine's frame as a PNG picture (util/png.h), as bytes or written to a file.
#pragma once

#include "machine/machine.h"
#include "util/png.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qel {

// The machine's ScreenBitmap (blue, green, red) as an RGB PNG file's bytes.
std::vector<uint8_t> EncodeScreenPng(const TMachine& m);

// Writes the screenshot through util/output_file.h: on failure the old file stays and error names the
// file and the reason.
bool WritePng(const std::string& path, const TMachine& m, std::string& error);
bool WritePng(const std::string& path, const TMachine& m);

} // namespace qel
