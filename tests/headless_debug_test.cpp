// SPDX-License-Identifier: MIT
// The runner's tools for programmers end to end: --break (by address and by a name from GAME.sym),
// --trace with its limit, --dump-memory, and --tape-out with the saves that fail.
#include "hosts/headless/headless.h"
#include "tests/support/cpm.h"
#include "tests/support/temp_dir.h"
#include "util/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace qel::test {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// 0xE000: JMP 0xFB6F; 0xFB6F: NOP NOP NOP; PCHL (runs the block just loaded).
fs::path LoaderRom(const TTempDir& temp) {
    std::vector<uint8_t> rom(8192, 0xFF);
    rom[0x0000] = 0xC3, rom[0x0001] = 0x6F, rom[0x0002] = 0xFB;
    rom[0x1B6F] = rom[0x1B70] = rom[0x1B71] = 0x00;
    rom[0x1B72] = 0xE9;
    return temp.Write("loader.bin", rom);
}

// GAME.rkp at 0000: MVI A,5; STORE: STA 1000H; LOOP: JMP LOOP, and GAME.sym beside it.
fs::path GameRkp(const TTempDir& temp) {
    std::vector<uint8_t> file = {0x00, 0x00, 0x00, 0x07, 0x3E, 0x05, 0x32, 0x00,
                                 0x10, 0xC3, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00};
    std::ofstream(temp / "GAME.sym") << "STORE 0002\nLOOP 0005\n";
    return temp.Write("GAME.rkp", file);
}

class HeadlessDebugTest : public ::testing::Test {
  protected:
    TTempDir Temp;
    THeadlessOptions Options;
    void SetUp() override {
        Options.RomPath = LoaderRom(Temp).string();
        Options.Tapes = {GameRkp(Temp).string()};
        Options.RunSeconds = 0.2;
    }
};

TEST_F(HeadlessDebugTest, BreakStopsByAddressOrNameAndReports) {
    struct {
        const char* Break;
        const char* Shows; // in the report's first line
        const char* Regs;  // in its second line
    } cases[] = {{"0002", "0002  32 00 10", "A=05 "},
                 {"loop", "0005  C3 05 00", "A=05 "},
                 {"0FB6FH", "FB6F  00", "A=00 "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Break);
        Options.Breaks = {c.Break};
        THeadlessResult r = RunHeadless(Options);
        EXPECT_EQ(r.ExitStatus, 3);
        std::string first = r.BreakReport.substr(0, r.BreakReport.find('\n'));
        EXPECT_NE(first.find(c.Shows), std::string::npos) << r.BreakReport;
        EXPECT_NE(r.BreakReport.find(c.Regs), std::string::npos) << r.BreakReport;
    }
    Options.Breaks = {"NOSUCH"};
    EXPECT_EQ(RunHeadless(Options).ExitStatus, 2);
}

// A number (EQU) of GAME.sym can be typed but is never shown for an address; a name given twice is
// an error of the run, status 1.
TEST_F(HeadlessDebugTest, SymbolsShowOnlyAddressesAndADuplicateIsAnError) {
    std::ofstream(Temp / "GAME.sym") << "FIVE 0005 EQU\nSTORE 0002\nSPIN 0005\n";
    Options.Breaks = {"five"};
    THeadlessResult r = RunHeadless(Options);
    EXPECT_EQ(r.ExitStatus, 3);
    EXPECT_NE(r.BreakReport.find("JMP SPIN (SPIN)"), std::string::npos) << r.BreakReport;

    std::ofstream(Temp / "GAME.sym") << "STORE 0002\nstore 0005\n";
    THeadlessResult twice = RunHeadless(Options);
    EXPECT_EQ(twice.ExitStatus, 1);
    ASSERT_EQ(twice.Errors.size(), 1u);
    EXPECT_NE(twice.Errors[0].find("GAME.sym:2: 'store' is defined twice"), std::string::npos)
        << twice.Errors[0];
}

TEST_F(HeadlessDebugTest, TraceKeepsToItsLimitAndDumpShowsTheAddressSpace) {
    Options.TracePath = (Temp / "trace.txt").string();
    Options.TraceLimit = 6;
    Options.DumpMemory = (Temp / "memory.bin").string();
    THeadlessResult r = RunHeadless(Options);
    ASSERT_EQ(r.ExitStatus, 0);
    std::istringstream trace(ReadText(Temp / "trace.txt"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(trace, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 6u);
    // cycles, PC, bytes, disassembly, registers; the trap runs the block loaded from the tape
    const char* pcs[] = {"E000", "FB6F", "FB70", "FB71", "FB72", "0000"};
    uint64_t lastCycles = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::istringstream fields(lines[i]);
        uint64_t cycles = 0;
        std::string pc;
        fields >> cycles >> pc;
        EXPECT_EQ(pc, pcs[i]) << lines[i];
        EXPECT_GE(cycles, lastCycles);
        lastCycles = cycles;
        EXPECT_NE(lines[i].find("SP="), std::string::npos);
        EXPECT_NE(lines[i].find("F="), std::string::npos);
    }
    EXPECT_EQ(lines[0].substr(0, 10), "         0");
    EXPECT_NE(lines[5].find("3E 05"), std::string::npos) << lines[5];

    std::vector<uint8_t> memory = ReadFileBytes(Temp / "memory.bin");
    ASSERT_EQ(memory.size(), 65536u);
    EXPECT_EQ(memory[0x1000], 0x05); // what the program stored
    EXPECT_EQ(memory[0xE000], 0xC3); // the ROM window
    EXPECT_EQ(memory[0xFB72], 0xE9);
    for (const auto& entry : fs::directory_iterator(Temp.Path()))
        EXPECT_EQ(entry.path().filename().string().find(".rkp."), std::string::npos); // no temp file left
}

TEST_F(HeadlessDebugTest, BadOutputPathsAreClearErrors) {
    std::ofstream(Temp / "plain") << "x";
    for (std::string bad : {(Temp / "plain" / "x").string(), Temp.Path().string()}) {
        THeadlessOptions o = Options;
        o.TracePath = bad;
        EXPECT_EQ(RunHeadless(o).ExitStatus, 2);
        o = Options;
        o.DumpMemory = bad;
        THeadlessResult r = RunHeadless(o);
        EXPECT_EQ(r.ExitStatus, 2);
        ASSERT_FALSE(r.Errors.empty());
        EXPECT_NE(r.Errors.back().find(bad), std::string::npos);
    }
}

// 0xE000: LXI H,E000; LXI D,E003; LXI B,1234; MVI A,FF; JMP FB60. 0xFB60: NOP (the save trap); STA 0100;
// then JMP to itself.
fs::path SaverRom(const TTempDir& temp) {
    std::vector<uint8_t> rom(8192, 0xFF);
    std::vector<uint8_t> start = {0x21, 0x00, 0xE0, 0x11, 0x03, 0xE0, 0x01,
                                  0x34, 0x12, 0x3E, 0xFF, 0xC3, 0x60, 0xFB};
    std::copy(start.begin(), start.end(), rom.begin());
    std::vector<uint8_t> trap = {0x00, 0x32, 0x00, 0x01, 0xC3, 0x64, 0xFB};
    std::copy(trap.begin(), trap.end(), rom.begin() + 0x1B60);
    return temp.Write("saver.bin", rom);
}

TEST(HeadlessTapeOut, WritesTheBlockOrLeavesNothingAndTellsTheMachine) {
    TTempDir temp;
    std::ofstream(temp / "plain") << "x";
    fs::create_directory(temp / "folder");
    struct {
        const char* Name;
        std::vector<std::string> TapeOuts;
        uint8_t A; // what the ROM stored after the save: 00 saved, FF not
        bool Error;
    } cases[] = {
        {"saved", {(temp / "out.rkp").string()}, 0x00, false},
        {"none left", {}, 0xFF, false},
        {"a directory", {(temp / "folder").string()}, 0xFF, true},
        {"under a file", {(temp / "plain" / "x.rkp").string()}, 0xFF, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        THeadlessOptions o;
        o.RomPath = SaverRom(temp).string();
        o.TapeOuts = c.TapeOuts;
        o.RunSeconds = 0.1;
        uint8_t a = 0x55;
        o.Inspect = [&a](const TMachine& m) { a = m.Ram[0x0100]; };
        THeadlessResult r = RunHeadless(o);
        EXPECT_EQ(r.ExitStatus, c.Error ? ExitTape : ExitDone); // a failed save has a status of its own
        EXPECT_EQ(a, c.A);
        EXPECT_EQ(!r.Errors.empty(), c.Error);
    }
    std::vector<uint8_t> expected = {0xE0, 0x00, 0xE0, 0x03, 0x21, 0x00, 0xE0, 0x11, 0x00, 0x00, 0x12, 0x34};
    EXPECT_EQ(ReadFileBytes(temp / "out.rkp"), expected);
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(temp.Path()))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"folder", "out.rkp", "plain", "saver.bin"}));
}

} // namespace
} // namespace qel::test
