// SPDX-License-Identifier: MIT
// qel-charset-png OUTPUT.png [SCALE]: draws the whole built-in character set (all 8 banks) through the
// machine's own screen renderer and writes it as a PNG, optionally scaled up, for a person to look at.
// Each bank takes two screen rows of 64 codes, labelled "bank first-code"; samples follow.
#include "machine/bus.h"
#include "machine/renderer.h"
#include "resources/resources.h"
#include "util/png.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

namespace {

constexpr int Columns = qel::ScreenColumns; // the monitor's geometry: 78 x 30 cells of 10 lines

uint8_t BankAttribute(int bank) { // 1 0 U R GPA1 GPA0 B H
    return uint8_t(0x80 | (bank & 4 ? 0x01 : 0) | (bank & 2 ? 0x08 : 0) | (bank & 1 ? 0x04 : 0));
}

struct TScreenWriter {
    qel::TMachine& M;
    int Row = 0, Column = 0;

    void Put(uint8_t code) {
        if (Column < Columns) qel::WriteMemory(M, uint16_t(qel::VideoStart + Row * Columns + Column), code);
        ++Column;
    }
    void Text(std::string_view s) {
        for (char c : s) Put(uint8_t(c));
    }
    void NewRow(int skip = 1) {
        Row += skip;
        Column = 0;
    }
};

void FillScreen(qel::TMachine& m) {
    for (int i = 0; i < Columns * 30; ++i) qel::WriteMemory(m, uint16_t(qel::VideoStart + i), 0x20);
    TScreenWriter w{m};
    static constexpr char Hex[] = "0123456789ABCDEF";
    for (int bank = 0; bank < 8; ++bank) {
        for (int half = 0; half < 2; ++half) {
            w.Put(BankAttribute(0));
            const char label[] = {char('0' + bank), ' ', Hex[half * 4], '0', ' '};
            w.Text(std::string_view(label, sizeof label));
            w.Put(BankAttribute(bank));
            for (int code = half * 64; code < half * 64 + 64; ++code) w.Put(uint8_t(code));
            w.Put(0xF0); // end of field
            w.NewRow();
        }
        w.NewRow(bank % 2 == 1 ? 1 : 0);
    }

    // Samples below the banks, so that the joins of neighbouring pieces can be judged: a KOI-8 double box
    // with Cyrillic text, a single box and blocks (bank 1), heavy and rounded boxes (bank 6), a large disc
    // and circle over 2x2 cells and a bar graph (bank 5), text (banks 0 and 6) and game pieces (bank 7).
    constexpr int B0 = 0x100, B1 = 0x101, B5 = 0x105, B6 = 0x106, B7 = 0x107; // bank switches
    const std::initializer_list<int> samples[] = {
        {B1,   0x25, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x28, 0x1A, 0x02,
         0x00, 0x08, 0x00, 0x03, B6,   0x03, 0x01, 0x09, 0x01, 0x04, 0x20, 0x14, 0x15, B5,   0x70,
         0x71, 0x00, 0x74, 0x75, 0x00, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17},
        {B1,   0x21, 0x70, 0x72, 0x69, 0x77, 0x65, 0x74, 0x1A, 0x6D, 0x69, 0x72, 0x21, 0x1A, 0x06,
         0x00, 0x0A, 0x00, 0x07, B6,   0x07, 0x01, 0x0B, 0x01, 0x08, 0x20, 0x16, 0x17, B5,   0x72,
         0x73, 0x00, 0x76, 0x77, 0x00, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},
        {B1,   0x30, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x34,
         0x1A, 0x04, 0x00, 0x09, 0x00, 0x05, B6,   0x05, 0x01, 0x0A, 0x01, 0x06},
        {B1,   0x21, 0x50, 0x52, 0x49, 0x57, 0x45, 0x54, 0x1A, 0x4D, 0x49, 0x52,
         0x21, 0x1A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x14},
        {B1,   0x2B, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x2E, B0,   'H',  'e', 'l',
         'l',  'o',  ',',  ' ',  'w',  'o',  'r',  'l',  'd',  '!',  B6,   'B',  'o',  'l',  'd',  B7,  0x00,
         0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x10, 0x12, 0x13, 0x17, 0x60, 0x61, 0x66, 0x67, 0x6C, 0x71},
    };
    w.NewRow();
    for (const auto& row : samples) {
        for (int v : row) w.Put(v >= 0x100 ? BankAttribute(v - 0x100) : uint8_t(v));
        w.Put(0xF0);
        w.NewRow();
    }
}

bool WriteScaled(const std::string& path, const qel::TMachine& m, int scale, std::string& error) {
    const int w = qel::ScreenWidth * scale, h = qel::ScreenHeight * scale;
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* bgr = &m.ScreenBitmap[(y / scale) * qel::ScreenStride + (x / scale) * 3];
            uint8_t* out = &rgb[(size_t(y) * w + x) * 3];
            out[0] = bgr[2];
            out[1] = bgr[1];
            out[2] = bgr[0];
        }
    return qel::WritePngRgb(path, w, h, rgb, error);
}

} // namespace

int main(int argc, char** argv) {
    int scale = 1;
    if (argc == 3) {
        std::string_view s = argv[2];
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), scale);
        if (ec != std::errc{} || end != s.data() + s.size()) scale = 0;
    }
    if (argc < 2 || argc > 3 || scale < 1 || scale > 8) {
        std::fprintf(stderr, "usage: qel-charset-png OUTPUT.png [SCALE 1-8]\n");
        return 2;
    }

    auto m = std::make_unique<qel::TMachine>();
    std::span<const uint8_t> font = qel::FontResource();
    std::copy_n(font.begin(), std::min(font.size(), m->FontImage.size()), m->FontImage.begin());

    // The monitor's CRT set-up: Reset with 78 characters, 30 rows, 10 lines, underline on line 10,
    // then Start Display.
    qel::WriteMemory(*m, qel::CrtPage + 1, 0x00);
    for (int p : {0x4D, 0x1D, 0x99, 0xD9}) qel::WriteMemory(*m, qel::CrtPage, uint8_t(p));
    qel::WriteMemory(*m, qel::CrtPage + 1, 0x27);

    FillScreen(*m);
    qel::RenderScreen(*m);
    std::string error;
    if (!WriteScaled(argv[1], *m, scale, error)) {
        std::fprintf(stderr, "qel-charset-png: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
