// SPDX-License-Identifier: MIT
// The line map reader: the text qel-asm --map writes, read back into lookups both ways, and every
// malformed file refused with the line and the reason.
#include "disasm/line_map.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace qel::test {
namespace {

namespace as = qel::assembler;

const char* const Map = "QEL line map 1\n"
                        "0100 0102 3 game.asm\n"
                        "0103 0103 4 game.asm\n"
                        "0104 0106 12 lib/draw inc.asm\n" // a path with a space
                        "0107 0109 12 lib/draw inc.asm\n" // the same line again (a macro called twice)
                        "0110 011F 20 game.asm\n"
                        "0118 0119 21 game.asm\n"; // an ORG back over part of line 20

TEST(LineMap, LooksUpAddressesAndLines) {
    as::TLineMap map;
    std::string error;
    ASSERT_TRUE(as::ParseLineMap(Map, "game.map", map, error)) << error;
    ASSERT_EQ(map.Files, (std::vector<std::string>{"game.asm", "lib/draw inc.asm"}));

    const struct {
        uint16_t Address;
        const char* File; // nullptr: no line placed it
        int Line;
    } at[] = {{0x00FF, nullptr, 0},     {0x0100, "game.asm", 3},          {0x0102, "game.asm", 3},
              {0x0103, "game.asm", 4},  {0x0105, "lib/draw inc.asm", 12}, {0x0117, "game.asm", 20},
              {0x0118, "game.asm", 21}, {0x011A, "game.asm", 20},         {0x0120, nullptr, 0}};
    for (const auto& c : at) {
        SCOPED_TRACE(c.Address);
        std::optional<as::TSourceLine> line = as::LineAt(map, c.Address);
        ASSERT_EQ(line.has_value(), c.File != nullptr);
        if (!line) continue;
        EXPECT_EQ(line->File, c.File);
        EXPECT_EQ(line->Line, c.Line);
    }

    auto ranges = [&](uint32_t file, int line) {
        std::vector<std::pair<int, int>> found;
        for (const as::TLineRange& r : as::RangesOfLine(map, file, line)) found.emplace_back(r.First, r.Last);
        return found;
    };
    using R = std::vector<std::pair<int, int>>;
    EXPECT_EQ(ranges(0, 3), (R{{0x100, 0x102}}));
    EXPECT_EQ(ranges(1, 12), (R{{0x104, 0x106}, {0x107, 0x109}}));
    EXPECT_EQ(ranges(0, 20), (R{{0x110, 0x117}, {0x11A, 0x11F}})); // what line 21 placed is its own
    EXPECT_EQ(ranges(0, 5), R{});
    EXPECT_EQ(as::NextLineWithCode(map, 0, 5), 20); // a breakpoint on a comment goes to the next code
    EXPECT_EQ(as::NextLineWithCode(map, 0, 22), std::nullopt);

    EXPECT_EQ(as::FindMapFile(map, "game.asm"), 0u);
    EXPECT_EQ(as::FindMapFile(map, "/home/me/src/lib/draw inc.asm"), 1u); // an editor's absolute path
    EXPECT_EQ(as::FindMapFile(map, "inc.asm"), std::nullopt);             // not at a folder boundary
    EXPECT_EQ(as::FindMapFile(map, "other.asm"), std::nullopt);
}

TEST(LineMap, RefusesMalformedFilesWithTheLineAndTheReason) {
    const struct {
        std::string Text, Error;
    } cases[] = {
        {"", "m.map:1: not a line map"},
        {"QEL line map 2\n", "m.map:1: not a line map"},
        {"0100 0100 1 a.asm\n", "m.map:1: not a line map"},
        {"QEL line map 1\n0100 0100 1\n", "m.map:2: no source file named"},
        {"QEL line map 1\n0100 0100 1 \n", "m.map:2: no source file named"},
        {"QEL line map 1\n100 0100 1 a.asm\n", "m.map:2: expected 'FFFF LLLL LINE PATH'"},
        {"QEL line map 1\n0100 01g0 1 a.asm\n", "m.map:2: expected 'FFFF LLLL LINE PATH'"},
        {"QEL line map 1\n01a0 01A0 1 a.asm\n", "m.map:2: expected 'FFFF LLLL LINE PATH'"}, // lower case
        {"QEL line map 1\n0100  0100 1 a.asm\n", "m.map:2: expected 'FFFF LLLL LINE PATH'"},
        {"QEL line map 1\n0200 0100 1 a.asm\n", "m.map:2: the range ends before it starts"},
        {"QEL line map 1\n0100 0100 0 a.asm\n", "m.map:2: the line number is not a decimal"},
        {"QEL line map 1\n0100 0100 -1 a.asm\n", "m.map:2: the line number is not a decimal"},
        {"QEL line map 1\n0100 0100 99999999999 a.asm\n", "m.map:2: the line number is not a decimal"},
        {"QEL line map 1\n0100 0100 1 a.asm\n\n", "m.map:3: expected"}, // a blank line
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        as::TLineMap map;
        std::string error;
        ASSERT_TRUE(as::ParseLineMap("QEL line map 1\n0000 0000 1 kept.asm\n", "m.map", map, error));
        EXPECT_FALSE(as::ParseLineMap(c.Text, "m.map", map, error));
        EXPECT_EQ(error.rfind(c.Error, 0), 0u) << error;
        EXPECT_EQ(map.Files, std::vector<std::string>{"kept.asm"}); // the map is left as it was
    }
}

TEST(LineMap, LoadsTheMapBesideTheGame) {
    TTempDir dir;
    std::string rkp = (dir.Path() / "game.rkp").string();
    EXPECT_EQ(as::LineMapFor(rkp), (dir.Path() / "game.map").string());
    {
        std::ofstream out(as::LineMapFor(rkp), std::ios::binary);
        out << "QEL line map 1\r\n0100 0101 7 game.asm\r\n"; // written on Windows
    }
    as::TLineMap map;
    std::string error;
    ASSERT_TRUE(as::LoadLineMap(as::LineMapFor(rkp), map, error)) << error;
    EXPECT_EQ(as::LineAt(map, 0x101)->Line, 7);
    EXPECT_EQ(as::LineAt(map, 0x101)->File, "game.asm");
    EXPECT_FALSE(as::LoadLineMap(dir.Path().string(), map, error)); // a folder
    EXPECT_NE(error.find("cannot read the line map"), std::string::npos) << error;
}

} // namespace
} // namespace qel::test
