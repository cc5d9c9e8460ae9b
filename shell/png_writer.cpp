// SPDX-License-Identifier: MIT
#include "shell/png_writer.h"

#include "shell/atomic_file.h"
#include "shell/crc32.h"

#include <array>
#include <vector>

namespace qel {

namespace {

// Builds a PNG file in memory and hands it to WriteFileAtomically. EncodePngRgb puts a filter byte
// before each pixel row, ZlibStored wraps the rows uncompressed and closes them with the Adler-32
// sum, and PutChunk frames each part with its length and CRC. EncodePng first reorders the
// machine's bitmap to red, green, blue and then takes the same path.
uint32_t Adler32(const std::vector<uint8_t>& data) {
    uint32_t a = 1, b = 0;
    for (uint8_t byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

// PNG fields and the zlib checksum put the high byte first: 640 becomes 00 00 02 80.
void PutBigEndian32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

void PutChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    PutBigEndian32(out, uint32_t(data.size()));
    // The CRC covers the type and the data but not the length, so its start is marked after the
    // length is written.
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBigEndian32(out, Crc32(out.data() + start, out.size() - start));
}

// A zlib stream of stored deflate blocks (at most 65 535 bytes each).
std::vector<uint8_t> ZlibStored(const std::vector<uint8_t>& raw) {
    std::vector<uint8_t> out = {0x78, 0x01};
    size_t pos = 0;
    // The body runs at least once, so empty input still yields the final block a deflate stream
    // needs.
    do {
        size_t n = raw.size() - pos < 65535 ? raw.size() - pos : 65535;
        bool last = pos + n == raw.size();
        // The low bit marks the last block and the zero type bits mean stored. 70000 bytes give a
        // block of 65535 with 0, then one of 4465 with 1.
        out.push_back(last ? 1 : 0);
        out.push_back(uint8_t(n));
        out.push_back(uint8_t(n >> 8));
        // A stored block repeats its length inverted, low byte first: 4465 is written as 71 11 8E
        // EE.
        out.push_back(uint8_t(~n));
        out.push_back(uint8_t(~n >> 8));
        out.insert(out.end(), raw.begin() + pos, raw.begin() + pos + n);
        pos += n;
    } while (pos < raw.size());
    PutBigEndian32(out, Adler32(raw));
    return out;
}

} // namespace

std::vector<uint8_t> EncodePngRgb(int width, int height, std::span<const uint8_t> rgb) {
    // The sizes are widened before multiplying so the product is not computed in int. Bytes beyond
    // the picture are accepted and ignored.
    if (width <= 0 || height <= 0 || rgb.size() < size_t(width) * size_t(height) * 3) return {};
    std::vector<uint8_t> raw;
    raw.reserve(size_t(height) * (size_t(width) * 3 + 1));
    for (int y = 0; y < height; ++y) {
        // A 2 x 2 picture becomes two rows of 1 + 6 bytes, 14 in all.
        raw.push_back(0); // filter: none
        auto line = rgb.begin() + ptrdiff_t(y) * width * 3;
        raw.insert(raw.end(), line, line + ptrdiff_t(width) * 3);
    }

    std::vector<uint8_t> header;
    PutBigEndian32(header, uint32_t(width));
    PutBigEndian32(header, uint32_t(height));
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8-bit RGB, deflate, no filtering, no interlace

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", ZlibStored(raw));
    PutChunk(png, "IEND", {});
    return png;
}

std::vector<uint8_t> EncodePng(const TMachine& m) {
    std::vector<uint8_t> rgb(m.ScreenBitmap.size());
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = m.ScreenBitmap[i + 2];
        rgb[i + 1] = m.ScreenBitmap[i + 1];
        rgb[i + 2] = m.ScreenBitmap[i];
    }
    return EncodePngRgb(ScreenWidth, ScreenHeight, rgb);
}

bool WritePngRgb(const std::string& path, int width, int height, std::span<const uint8_t> rgb,
                 std::string& error) {
    std::vector<uint8_t> png = EncodePngRgb(width, height, rgb);
    // An empty result means the size or the pixel data was refused, so the path is not touched.
    if (png.empty()) {
        error = path + ": no picture to write";
        return false;
    }
    return WriteFileAtomically(path, png, error);
}

bool WritePng(const std::string& path, const TMachine& m, std::string& error) {
    return WriteFileAtomically(path, EncodePng(m), error);
}

bool WritePngRgb(const std::string& path, int width, int height, std::span<const uint8_t> rgb) {
    std::string ignored;
    return WritePngRgb(path, width, height, rgb, ignored);
}

bool WritePng(const std::string& path, const TMachine& m) {
    std::string ignored;
    return WritePng(path, m, ignored);
}

} // namespace qel
