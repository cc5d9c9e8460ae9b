// SPDX-License-Identifier: MIT
// Saving to tape through the monitor end to end: bytes entered with M, saved with O to a file, the range
// filled over with F, the file loaded back with I; the saved file loads with a fresh runner too, and the
// saves that fail leave no file and let the monitor say NOT SAVED.
#include "hosts/headless/headless.h"
#include "tests/support/cpm.h"
#include "tests/support/temp_dir.h"
#include "tools/asm/assembler.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qel::test {
namespace {

namespace fs = std::filesystem;

// The monitor's text window: rows 3.. of the screen, from column 8.
std::vector<std::string> Window(const THeadlessResult& r) {
    std::vector<std::string> rows;
    std::istringstream in(r.Screen);
    int row = 0;
    for (std::string line; std::getline(in, line); ++row)
        if (row >= 3) rows.push_back(line.size() > 8 ? line.substr(8) : "");
    return rows;
}

// What the monitor printed after the last line "> command", up to the next prompt.
std::vector<std::string> Reply(const THeadlessResult& r, const std::string& command) {
    std::vector<std::string> rows = Window(r), reply;
    size_t at = rows.size();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i] == "> " + command) at = i;
    if (at == rows.size()) return {"(no line \"> " + command + "\")"};
    for (size_t i = at + 1; i < rows.size() && rows[i].rfind('>', 0) != 0; ++i) reply.push_back(rows[i]);
    return reply;
}

THeadlessResult Session(const std::string& keys, std::vector<std::string> tapes,
                        std::vector<std::string> tapeOuts) {
    THeadlessOptions options;
    options.Keys = keys;
    options.Tapes = std::move(tapes);
    options.TapeOuts = std::move(tapeOuts);
    options.RunSeconds = 1.0;
    return RunHeadless(options);
}

std::vector<std::string> Files(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        names.push_back(fs::relative(entry.path(), dir).string());
    std::sort(names.begin(), names.end());
    return names;
}

const std::vector<uint8_t> Block = {0x11, 0xA2, 0x33};

std::string BlockLine() {
    char line[40];
    std::snprintf(line, sizeof line, "0100-0102 CHECKSUM %04X", assembler::RkpChecksum(Block));
    return line;
}

TEST(TapeSave, RoundTripThroughTheMonitor) {
    TTempDir temp;
    std::string file = (temp / "three.rkp").string();
    THeadlessResult r = Session("M 100<Enter>11<Enter>A2<Enter>33<Enter>.<Enter>"
                                "O 100,102<Enter>F 100,102,0<Enter>I<Enter>D 100,103<Enter>",
                                {file}, {file});
    EXPECT_TRUE(r.Errors.empty()) << r.Errors[0];
    EXPECT_EQ(Reply(r, "O 100,102"), std::vector<std::string>{BlockLine()});
    EXPECT_EQ(Reply(r, "I"), std::vector<std::string>{BlockLine()});
    EXPECT_EQ(Reply(r, "D 100,103"), std::vector<std::string>{"0100: 11 A2 33 00"});

    uint16_t sum = assembler::RkpChecksum(Block);
    std::vector<uint8_t> expected = {
        0x01, 0x00, 0x01, 0x02, 0x11, 0xA2, 0x33, 0x00, 0x00, uint8_t(sum >> 8), uint8_t(sum)};
    EXPECT_EQ(ReadFileBytes(file), expected);
    EXPECT_EQ(Files(temp.Path()), std::vector<std::string>{"three.rkp"});

    THeadlessResult fresh = Session("I<Enter>D 100,102<Enter>", {file}, {});
    EXPECT_EQ(Reply(fresh, "I"), std::vector<std::string>{BlockLine()});
    EXPECT_EQ(Reply(fresh, "D 100,102"), std::vector<std::string>{"0100: 11 A2 33"});
}

TEST(TapeSave, FailedOrCancelledSavesLeaveNoFile) {
    TTempDir temp;
    std::ofstream(temp / "plain") << "x";
    fs::create_directory(temp / "folder");
    const struct {
        const char* Name;
        std::vector<std::string> TapeOuts;
        bool Error;
    } cases[] = {
        {"a directory", {(temp / "folder").string()}, true},
        {"under a regular file", {(temp / "plain" / "x.rkp").string()}, true},
        {"no file left", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        THeadlessResult r =
            Session("M 100<Enter>11<Enter>.<Enter>O 100,102<Enter>D 100,100<Enter>", {}, c.TapeOuts);
        EXPECT_EQ(Reply(r, "O 100,102"), std::vector<std::string>{"NOT SAVED"});
        EXPECT_EQ(Reply(r, "D 100,100"), std::vector<std::string>{"0100: 11"}); // the monitor carries on
        ASSERT_EQ(r.Errors.size(), c.Error ? 1u : 0u);
        if (c.Error) { EXPECT_NE(r.Errors[0].find(c.TapeOuts[0]), std::string::npos) << r.Errors[0]; }
    }
    EXPECT_EQ(Files(temp.Path()), (std::vector<std::string>{"folder", "plain"}));
}

} // namespace
} // namespace qel::test
