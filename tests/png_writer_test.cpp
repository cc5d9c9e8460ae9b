// SPDX-License-Identifier: MIT
// The screenshot writer: a small PNG that zlib reads back, a full screen pixel for pixel, and the
// monitor's prompt in a few kilobytes.
#include "hosts/headless/headless.h"
#include "shell/png_writer.h"
#include "util/crc32.h"

#include "tests/support/cpm.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <vector>
#include <zlib.h>

namespace qel::test {
namespace {

// The test program's own temporary folder, removed when it ends.
std::filesystem::path TempPng(const char* name) {
    // The folder is made on the first call and shared by the tests that call this, so each of them
    // passes a name of its own.
    static TTempDir dir;
    return dir / (std::string(name) + ".png");
}

// There is no bounds check: the caller must make sure that i + 3 is inside b. The bytes 00 00 01
// E0 give 480.
uint32_t BigEndian32(const std::vector<uint8_t>& b, size_t i) {
    return uint32_t(b[i]) << 24 | uint32_t(b[i + 1]) << 16 | uint32_t(b[i + 2]) << 8 | b[i + 3];
}

// The image rows (filter byte and pixels) from a PNG's IDAT chunks, inflated by zlib.
std::vector<uint8_t> ImageData(const std::vector<uint8_t>& png, size_t rawSize) {
    std::vector<uint8_t> zlib;
    // Chunks start after the 8-byte signature. The smallest is 12 bytes (length, type, CRC, no
    // data), so the walk stops when fewer are left.
    for (size_t i = 8; i + 12 <= png.size();) {
        uint32_t length = BigEndian32(png, i);
        std::string type(png.begin() + ptrdiff_t(i) + 4, png.begin() + ptrdiff_t(i) + 8);
        if (type == "IDAT")
            zlib.insert(zlib.end(), png.begin() + ptrdiff_t(i) + 8, png.begin() + ptrdiff_t(i + 8 + length));
        // Every chunk's CRC covers its type and data.
        EXPECT_EQ(BigEndian32(png, i + 8 + length), Crc32(png.data() + i + 4, length + 4)) << type;
        i += 12 + length;
    }
    // The spare byte exposes data that is one byte too long: size then comes back as rawSize + 1
    // and the caller's comparison fails. Anything longer makes uncompress fail.
    std::vector<uint8_t> raw(rawSize + 1);
    uLongf size = uLongf(raw.size());
    EXPECT_EQ(uncompress(raw.data(), &size, zlib.data(), uLong(zlib.size())), Z_OK);
    raw.resize(size);
    return raw;
}

TEST(PngWriterTest, WritesAOnePixelImageThatZlibReadsBack) {
    const uint8_t pixel[] = {1, 2, 3};
    auto path = TempPng("one");
    std::string error;
    ASSERT_TRUE(WritePngRgb(path.string(), 1, 1, pixel, error)) << error;
    std::vector<uint8_t> png = ReadFileBytes(path);
    std::filesystem::remove(path);
    const std::vector<uint8_t> head = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00,
                                       0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
                                       0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xDE};
    // Must stop the test here if the file is short, since the next line reads head.size() bytes
    // from it.
    ASSERT_GT(png.size(), head.size());
    EXPECT_EQ(std::vector<uint8_t>(png.begin(), png.begin() + ptrdiff_t(head.size())), head);
    // One row of one pixel is 4 bytes: the filter byte 0, then the three colour bytes.
    EXPECT_EQ(ImageData(png, 4), (std::vector<uint8_t>{0, 1, 2, 3}));
    const std::vector<uint8_t> end = {0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    EXPECT_EQ(std::vector<uint8_t>(png.end() - 12, png.end()), end);
}

// The monitor's prompt, as a screenshot of it is stored: a few kilobytes, not the 446 808 of raw rows.
TEST(PngWriterTest, TheMonitorsPromptTakesUnderFiveKilobytes) {
    THeadlessOptions options;
    options.RunSeconds = 1;
    std::vector<uint8_t> png;
    options.Inspect = [&](const TMachine& m) { png = EncodeScreenPng(m); };
    RunHeadless(options);
    // Also fails if the Inspect callback never ran, as png is filled only there.
    ASSERT_FALSE(png.empty());
    EXPECT_LT(png.size(), 5000u);
    EXPECT_EQ(ImageData(png, 310 * 1441).size(), 310u * 1441);
}

TEST(PngWriterTest, WritesTheScreenBitmapAsRgb) {
    auto m = std::make_unique<TMachine>();
    // Neighbouring bytes differ by 7, so swapped colours show. The row number makes rows differ
    // too: 1440 * 7 is 96 modulo 256, so without it row 8 would equal row 0.
    for (size_t i = 0; i < m->ScreenBitmap.size(); ++i) m->ScreenBitmap[i] = uint8_t(i * 7 + i / 1440);
    auto path = TempPng("screen");
    ASSERT_TRUE(WritePng(path.string(), *m));
    std::vector<uint8_t> png = ReadFileBytes(path);
    std::filesystem::remove(path);
    ASSERT_GT(png.size(), 33u);
    // The width follows the signature (8), the chunk length (4) and the type (4), hence offset 16;
    // the height is next, at 20.
    EXPECT_EQ(BigEndian32(png, 16), 480u);
    EXPECT_EQ(BigEndian32(png, 20), 310u);
    std::vector<uint8_t> raw = ImageData(png, 310 * 1441);
    ASSERT_EQ(raw.size(), 310u * (1 + 1440));
    for (int y = 0; y < 310; ++y) {
        ASSERT_EQ(raw[y * 1441], 0) << y;
        // PNG rows are 1441 bytes, bitmap rows 1440 without a filter byte. The bitmap holds each
        // pixel's colours in reverse order, so c = 0 is compared with its byte 2.
        for (int x = 0; x < 480; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(raw[y * 1441 + 1 + x * 3 + c], m->ScreenBitmap[y * 1440 + x * 3 + 2 - c]);
    }
}

TEST(PngWriterTest, AFailedWriteLeavesTheOldPictureAndADirectoryIsRefused) {
    TTempDir temp;
    auto m = std::make_unique<TMachine>();
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    temp.Write("shot.png", old);
    std::string error;
    {
        // Lives only in this block, so the limit is gone before the later file operations.
        TFileSizeLimit full(100);
        EXPECT_FALSE(WritePng((temp / "shot.png").string(), *m, error));
    }
    EXPECT_NE(error.find("shot.png"), std::string::npos) << error;
    EXPECT_EQ(ReadFileBytes(temp / "shot.png"), old);
    // Only the old picture is left, with no partial file beside it. This count must come before
    // "dir" is created.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.Path()), {}), 1);

    std::filesystem::create_directory(temp / "dir");
    EXPECT_FALSE(WritePng((temp / "dir").string(), *m, error));
    EXPECT_NE(error.find("dir: is a directory"), std::string::npos) << error;
}

TEST(PngWriterTest, RefusesTooLittleData) {
    // A 2 by 1 image needs 6 bytes, one more than this.
    const uint8_t pixels[5] = {};
    std::string error;
    EXPECT_FALSE(WritePngRgb(TempPng("short").string(), 2, 1, pixels, error));
    // Width 0 needs no pixel data, so here the size itself must cause the refusal.
    EXPECT_FALSE(WritePngRgb(TempPng("empty").string(), 0, 1, pixels, error));
}

} // namespace
} // namespace qel::test
