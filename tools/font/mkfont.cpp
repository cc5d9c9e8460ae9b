// SPDX-License-Identifier: MIT
// qel-mkfont FONT.TXT FONT.BIN: builds the 8 192-byte character-generator image from its text source.
#include "tools/font/font_source.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

// Reads the whole text source into memory and parses it before opening the output, so a bad source
// leaves an existing image untouched; status 2 means a wrong call, 1 a failed read, parse or
// write.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: qel-mkfont FONT.TXT FONT.BIN\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "qel-mkfont: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();

    qel::TFontParseResult font = qel::ParseFontSource(text.str(), argv[1]);
    if (!font.Error.empty()) {
        std::cerr << font.Error << "\n";
        return 1;
    }

    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(font.Image.data()), font.Image.size());
    // Closing flushes what is still buffered, so the one test below covers the open, the write and
    // the flush.
    out.close();
    if (!out) {
        std::cerr << "qel-mkfont: cannot write " << argv[2] << "\n";
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
