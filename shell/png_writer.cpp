// SPDX-License-Identifier: MIT
#include "shell/png_writer.h"

#include "util/output_file.h"

namespace qel {

std::vector<uint8_t> EncodeScreenPng(const TMachine& m) {
    std::vector<uint8_t> rgb(m.ScreenBitmap.size());
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
        rgb[i] = m.ScreenBitmap[i + 2];
        rgb[i + 1] = m.ScreenBitmap[i + 1];
        rgb[i + 2] = m.ScreenBitmap[i];
    }
    return EncodePngRgb(ScreenWidth, ScreenHeight, rgb);
}

bool WritePng(const std::string& path, const TMachine& m, std::string& error) {
    return WriteFileAtomically(path, EncodeScreenPng(m), error);
}

bool WritePng(const std::string& path, const TMachine& m) {
    std::string ignored;
    return WritePng(path, m, ignored);
}

} // namespace qel
