// SPDX-License-Identifier: MIT
#include "shell/images.h"

#include "resources/resources.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

namespace qel {

bool LoadImageFile(const std::string& path, std::array<uint8_t, ImageSize>& image, std::string& error) {
    if (path.empty()) {
        error = "an empty file name was given for an image";
        return false;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = path + ": not a regular file";
        return false;
    }
    if (info.st_size != ImageSize) {
        error =
            path + ": the image must be exactly 8192 bytes, this file has " + std::to_string(info.st_size);
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in || !in.read(reinterpret_cast<char*>(image.data()), ImageSize)) {
        error = path + ": cannot be read";
        return false;
    }
    return true;
}

bool LoadMachineImages(const std::optional<std::string>& romPath, const std::optional<std::string>& fontPath,
                       TMachineImages& images, std::string& error) {
    images.Rom = RomResource();
    images.Font = FontResource();
    if (romPath) {
        if (!LoadImageFile(*romPath, images.RomFile, error)) return false;
        images.Rom = images.RomFile;
    }
    if (fontPath) {
        if (!LoadImageFile(*fontPath, images.FontFile, error)) return false;
        images.Font = images.FontFile;
    }
    return true;
}

} // namespace qel
