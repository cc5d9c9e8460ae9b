// SPDX-License-Identifier: MIT
#include "shell/images.h"

#include "resources/resources.h"

#include "util/file_read.h"

#include <algorithm>

namespace qel {

// Supplies the two 8192-byte images the machine runs on. LoadMachineImages starts from the
// built-in pair and swaps in each file the user named, with LoadImageFile enforcing the exact
// size.
bool LoadImageFile(const std::string& path, std::array<uint8_t, ImageSize>& image, std::string& error) {
    if (path.empty()) {
        error = "an empty file name was given for an image";
        return false;
    }
    TFileData file = ReadFileBounded(path, ImageSize);
    if (!file.Ok() || file.Data.size() != ImageSize) {
        // An oversized file is only known to be too large, so the message says "more" instead of a
        // byte count.
        error = file.Ok() || file.TooLarge ? path + ": the image must be exactly 8192 bytes, this file has " +
                                                 (file.TooLarge ? "more" : std::to_string(file.Data.size()))
                                           : file.Error;
        return false;
    }
    std::copy(file.Bytes().begin(), file.Bytes().end(), image.begin());
    return true;
}

bool LoadMachineImages(const std::optional<std::string>& romPath, const std::optional<std::string>& fontPath,
                       TMachineImages& images, std::string& error) {
    images.Rom = RomResource();
    images.Font = FontResource();
    if (romPath) {
        if (!LoadImageFile(*romPath, images.RomFile, error)) return false;
        // The span points into images itself, so that object must stay in place while Rom is used;
        // a copy's span would still point here.
        images.Rom = images.RomFile;
    }
    if (fontPath) {
        if (!LoadImageFile(*fontPath, images.FontFile, error)) return false;
        images.Font = images.FontFile;
    }
    return true;
}

} // namespace qel
