#include "shell/images.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

namespace qel {

bool LoadImageFile(const std::string& path, std::array<uint8_t, ImageSize>& image, std::string& error) {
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

} // namespace qel
