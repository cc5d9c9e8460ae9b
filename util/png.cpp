// SPDX-License-Identifier: MIT
#include "util/png.h"

#include "util/crc32.h"
#include "util/output_file.h"

#include <algorithm>

#ifndef QEL_PNG_STORED
#include <zlib.h>
#endif

namespace qel {

namespace {

// Turns rows of RGB bytes into a complete PNG file in memory and hands it to the atomic file
// writer. EncodePngRgb checks the size, puts a filter byte before each row, has Pack make a zlib
// stream of the result, then wraps header and data in chunks. An empty vector is its sign of
// failure, which WritePngRgb turns into an error message.
void PutBigEndian32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

void PutChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    PutBigEndian32(out, uint32_t(data.size()));
    // The CRC covers the type and the data but not the length, so start is taken after the length
    // is written.
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBigEndian32(out, Crc32(out.data() + start, out.size() - start));
}

#ifdef QEL_PNG_STORED
// The web page's build has no zlib: the picture goes into stored (uncompressed) deflate blocks.
bool Pack(const std::vector<uint8_t>& raw, std::vector<uint8_t>& out) {
    out = {0x78, 0x01};
    size_t pos = 0;
    // A stored block's length has 16 bits: 100000 raw bytes give a block of 65535 with flag 0,
    // then a last one of 34465 with flag 1. Empty input still gets its final block.
    do {
        size_t n = std::min<size_t>(raw.size() - pos, 65535);
        out.push_back(pos + n == raw.size() ? 1 : 0);
        out.push_back(uint8_t(n));
        out.push_back(uint8_t(n >> 8));
        out.push_back(uint8_t(~n));
        out.push_back(uint8_t(~n >> 8));
        out.insert(out.end(), raw.begin() + ptrdiff_t(pos), raw.begin() + ptrdiff_t(pos + n));
        pos += n;
    } while (pos < raw.size());
    // The zlib stream ends with the Adler-32 of the uncompressed bytes, high byte first.
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    PutBigEndian32(out, b << 16 | a);
    return true;
}
#else
bool Pack(const std::vector<uint8_t>& raw, std::vector<uint8_t>& out) {
    // packedSize goes in as the room available and comes back as the bytes used, hence the second
    // resize.
    uLongf packedSize = compressBound(uLong(raw.size()));
    out.resize(packedSize);
    if (compress2(out.data(), &packedSize, raw.data(), uLong(raw.size()), Z_BEST_COMPRESSION) != Z_OK)
        return false;
    out.resize(packedSize);
    return true;
}
#endif

} // namespace

std::vector<uint8_t> EncodePngRgb(int width, int height, std::span<const uint8_t> rgb) {
    // Dividing avoids an overflow in width * height * 3. For 2 x 2 pixels, 12 bytes give 12 / 3 /
    // 2 = 2 rows and pass; 11 give 1 and fail.
    if (width <= 0 || height <= 0 || rgb.size() / 3 / size_t(width) < size_t(height)) return {};
    size_t rowBytes = size_t(width) * 3;
    std::vector<uint8_t> raw;
    raw.reserve(size_t(height) * (rowBytes + 1));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0); // filter: none
        auto row = rgb.begin() + ptrdiff_t(size_t(y) * rowBytes);
        raw.insert(raw.end(), row, row + ptrdiff_t(rowBytes));
    }
    std::vector<uint8_t> packed;
    if (!Pack(raw, packed)) return {};

    std::vector<uint8_t> header;
    PutBigEndian32(header, uint32_t(width));
    PutBigEndian32(header, uint32_t(height));
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8-bit RGB, deflate, adaptive filtering, no interlace

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", packed);
    PutChunk(png, "IEND", {});
    return png;
}

bool WritePngRgb(const std::string& path, int width, int height, std::span<const uint8_t> rgb,
                 std::string& error) {
    std::vector<uint8_t> png = EncodePngRgb(width, height, rgb);
    if (png.empty()) {
        error = path + ": no picture to write";
        return false;
    }
    return WriteFileAtomically(path, png, error);
}

} // namespace qel
