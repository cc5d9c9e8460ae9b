// SPDX-License-Identifier: MIT
// The screenshot writer: a byte-exact small PNG, and a full screen that reads back pixel for pixel.
#include "shell/png_writer.h"

#include "tests/support/cpm.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace qel::test {
namespace {

// The test program's own temporary folder, removed when it ends.
std::filesystem::path TempPng(const char* name) {
    static TTempDir dir;
    return dir / (std::string(name) + ".png");
}

uint32_t BigEndian32(const std::vector<uint8_t>& b, size_t i) {
    return uint32_t(b[i]) << 24 | uint32_t(b[i + 1]) << 16 | uint32_t(b[i + 2]) << 8 | b[i + 3];
}

// The image rows (filter byte and pixels) from a PNG whose IDAT holds stored deflate blocks.
std::vector<uint8_t> StoredImageData(const std::vector<uint8_t>& png) {
    std::vector<uint8_t> zlib;
    for (size_t i = 8; i + 12 <= png.size();) {
        uint32_t length = BigEndian32(png, i);
        if (std::string(png.begin() + i + 4, png.begin() + i + 8) == "IDAT")
            zlib.insert(zlib.end(), png.begin() + i + 8, png.begin() + i + 8 + length);
        i += 12 + length;
    }
    std::vector<uint8_t> raw;
    if (zlib.size() < 6 || zlib[0] != 0x78) return raw;
    size_t pos = 2;
    bool last = false;
    while (!last && pos + 5 <= zlib.size()) {
        last = zlib[pos] & 1;
        EXPECT_EQ(zlib[pos] & 6, 0) << "not a stored block";
        size_t n = zlib[pos + 1] | zlib[pos + 2] << 8;
        EXPECT_EQ(n ^ (zlib[pos + 3] | zlib[pos + 4] << 8), 0xFFFFu);
        raw.insert(raw.end(), zlib.begin() + pos + 5, zlib.begin() + pos + 5 + n);
        pos += 5 + n;
    }
    EXPECT_TRUE(last);
    EXPECT_EQ(pos + 4, zlib.size()); // the Adler-32 checksum closes the stream
    return raw;
}

TEST(PngWriterTest, WritesAOnePixelImageByteForByte) {
    // As made by a reference zlib with stored blocks.
    const std::vector<uint8_t> expected = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44,
        0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90,
        0x77, 0x53, 0xDE, 0x00, 0x00, 0x00, 0x0F, 0x49, 0x44, 0x41, 0x54, 0x78, 0x01, 0x01, 0x04,
        0x00, 0xFB, 0xFF, 0x00, 0x01, 0x02, 0x03, 0x00, 0x0E, 0x00, 0x07, 0x2D, 0xA2, 0x33, 0xEC,
        0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    const uint8_t pixel[] = {1, 2, 3};
    auto path = TempPng("one");
    ASSERT_TRUE(WritePngRgb(path.string(), 1, 1, pixel));
    EXPECT_EQ(ReadFileBytes(path), expected);
    std::filesystem::remove(path);
}

TEST(PngWriterTest, WritesTheScreenBitmapAsRgb) {
    auto m = std::make_unique<TMachine>();
    for (size_t i = 0; i < m->ScreenBitmap.size(); ++i) m->ScreenBitmap[i] = uint8_t(i * 7 + i / 1440);
    auto path = TempPng("screen");
    ASSERT_TRUE(WritePng(path.string(), *m));
    std::vector<uint8_t> png = ReadFileBytes(path);
    std::filesystem::remove(path);
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(BigEndian32(png, 16), 480u);
    EXPECT_EQ(BigEndian32(png, 20), 310u);
    std::vector<uint8_t> raw = StoredImageData(png);
    ASSERT_EQ(raw.size(), 310u * (1 + 1440));
    for (int y = 0; y < 310; ++y) {
        ASSERT_EQ(raw[y * 1441], 0) << y;
        for (int x = 0; x < 480; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(raw[y * 1441 + 1 + x * 3 + c], m->ScreenBitmap[y * 1440 + x * 3 + 2 - c]);
    }
}

TEST(PngWriterTest, AFailedWriteLeavesTheOldPictureAndAFifoIsRefused) {
    TTempDir temp;
    auto m = std::make_unique<TMachine>();
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    temp.Write("shot.png", old);
    std::string error;
    {
        TFileSizeLimit full(4096);
        EXPECT_FALSE(WritePng((temp / "shot.png").string(), *m, error));
    }
    EXPECT_NE(error.find("shot.png"), std::string::npos) << error;
    EXPECT_EQ(ReadFileBytes(temp / "shot.png"), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.Path()), {}), 1);

    ASSERT_EQ(::mkfifo((temp / "fifo").c_str(), 0600), 0);
    EXPECT_FALSE(WritePng((temp / "fifo").string(), *m, error)); // returns at once: nothing opens it
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

TEST(PngWriterTest, RefusesTooLittleData) {
    const uint8_t pixels[5] = {};
    EXPECT_FALSE(WritePngRgb(TempPng("short").string(), 2, 1, pixels));
    EXPECT_FALSE(WritePngRgb(TempPng("empty").string(), 0, 1, pixels));
}

} // namespace
} // namespace qel::test
