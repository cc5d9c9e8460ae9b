// SPDX-License-Identifier: MIT
// The runner's tools for programmers end to end: --break and --watch (by address, range and a name from
// GAME.sym or --symbols) with the source line of GAME.map or --map, a stop's script commands, --trace with
// its limit, --dump-memory, --keys-file, what --run counts, and --tape-out with the saves that fail.
#include "hosts/headless/headless.h"
#include "shell/headless_options.h"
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

// WATCH.rkp at 0000: MVI A,5; STORE: STA 1000H; LOAD: LDA 1000H; LOOP: JMP LOOP, with WATCH.sym (DATA
// is 1000H) and WATCH.map beside it.
fs::path WatchRkp(const TTempDir& temp) {
    std::vector<uint8_t> file = {0x00, 0x00, 0x00, 0x0A, 0x3E, 0x05, 0x32, 0x00, 0x10, 0x3A,
                                 0x00, 0x10, 0xC3, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00};
    std::ofstream(temp / "WATCH.sym") << "STORE 0002\nLOAD 0005\nLOOP 0008\nDATA 1000\n";
    std::ofstream(temp / "WATCH.map") << "QEL line map 1\n0000 0001 2 watch.asm\n0002 0004 3 watch.asm\n"
                                         "0005 0007 4 watch.asm\n0008 000A 5 watch.asm\n";
    return temp.Write("WATCH.rkp", file);
}

TEST_F(HeadlessDebugTest, WatchStopsAfterTheAccessAndNamesTheLine) {
    Options.Tapes = {WatchRkp(Temp).string()};
    struct {
        const char* Watch;
        const char* Access; // the report's first line
        const char* Break;  // its second: where the machine stands
    } cases[] = {
        {"1000", "write of 1000 by 0002  32 00 10  STA DATA (STORE)  watch.asm:3", "break at 0005"},
        {"1000H,w", "write of 1000 by 0002", "break at 0005  3A 00 10  LDA DATA (LOAD)  watch.asm:4"},
        {"1000,r", "read of 1000 by 0005  3A 00 10  LDA DATA (LOAD)  watch.asm:4", "break at 0008"},
        {"data,RW", "write of 1000 by 0002", "break at 0005"},
        {"0FFF-1001,r", "read of 1000 by 0005", "break at 0008"},
        {"DATA-DATA", "write of 1000 by 0002", "break at 0005"},
        {"1001-2000", "", ""}, // never met: the run goes to its end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Watch);
        Options.Watches = {c.Watch};
        THeadlessResult r = RunHeadless(Options);
        if (!*c.Access) {
            EXPECT_EQ(r.ExitStatus, 0);
            EXPECT_EQ(r.BreakReport, "");
            continue;
        }
        EXPECT_EQ(r.ExitStatus, 3); // as a breakpoint's stop
        std::istringstream report(r.BreakReport);
        std::string access, at, registers;
        std::getline(report, access);
        std::getline(report, at);
        std::getline(report, registers);
        EXPECT_EQ(access.rfind(c.Access, 0), 0u) << r.BreakReport;
        EXPECT_EQ(at.rfind(c.Break, 0), 0u) << r.BreakReport;
        EXPECT_EQ(registers.rfind("A=05 ", 0), 0u) << r.BreakReport;
    }
    // A source line of the map is a breakpoint too; one with no code after it is refused.
    Options.Watches.clear();
    Options.Breaks = {"watch.asm:4"};
    THeadlessResult line = RunHeadless(Options);
    EXPECT_EQ(line.ExitStatus, 3);
    EXPECT_EQ(line.BreakReport.rfind("break at 0005  3A 00 10  LDA DATA (LOAD)  watch.asm:4\n", 0), 0u)
        << line.BreakReport;
    for (const char* bad : {"watch.asm:6", "other.asm:2"}) {
        Options.Breaks = {bad};
        EXPECT_EQ(RunHeadless(Options).ExitStatus, 2) << bad;
    }
    Options.Breaks.clear();
    for (const char* bad : {"NOSUCH", "1000,x", "1000,q", "2000-1000", "1000-", ",w"}) {
        SCOPED_TRACE(bad);
        Options.Watches = {bad};
        THeadlessResult r = RunHeadless(Options);
        EXPECT_EQ(r.ExitStatus, 2);
        ASSERT_FALSE(r.Errors.empty());
        EXPECT_EQ(r.Errors.back().rfind("--watch: ", 0), 0u) << r.Errors.back();
    }
}

// The names and lines come from --symbols and --map as well as from beside the tape; a file named there
// that cannot be read stops the run before it starts.
TEST_F(HeadlessDebugTest, SymbolsAndMapFromTheCommandLine) {
    fs::create_directory(Temp / "src");
    std::ofstream(Temp / "src" / "names.sym") << "HERE 0005\n";
    std::ofstream(Temp / "src" / "lines.map") << "QEL line map 1\n0005 0007 9 other.asm\n";
    Options.SymbolFile = (Temp / "src" / "names.sym").string();
    Options.LineMap = (Temp / "src" / "lines.map").string();
    Options.Breaks = {"here"};
    THeadlessResult r = RunHeadless(Options);
    EXPECT_EQ(r.ExitStatus, 3);
    EXPECT_EQ(r.BreakReport.rfind("break at 0005  C3 05 00  JMP HERE (HERE)  other.asm:9\n", 0), 0u)
        << r.BreakReport;
    for (auto [symbols, map] : {std::pair{"none.sym", "lines.map"}, std::pair{"names.sym", "none.map"},
                                std::pair{"names.sym", "names.sym"}}) {
        SCOPED_TRACE(std::string(symbols) + " " + map);
        Options.SymbolFile = (Temp / "src" / symbols).string();
        Options.LineMap = (Temp / "src" / map).string();
        EXPECT_EQ(RunHeadless(Options).ExitStatus, 2);
    }
}

// At a stop the script's commands act there; <continue> runs on to the next stop, so <back-to-break>
// then finds the stop before it. A stop with no command left ends the run.
TEST_F(HeadlessDebugTest, ContinueFromAStopAndGoBackToTheOneBefore) {
    Options.Breaks = {"LOOP"};
    Options.Keys = "<back-to-break>";
    THeadlessResult first = RunHeadless(Options);
    EXPECT_EQ(first.ExitStatus, 3);
    EXPECT_EQ(first.Report, "back to the previous break: none met in the time kept\n");

    Options.Keys = "<continue><continue><back-to-break><back-to-break>";
    THeadlessResult r = RunHeadless(Options);
    EXPECT_EQ(r.ExitStatus, 3);
    size_t stops = 0;
    for (size_t at = 0; (at = r.BreakReport.find("break at 0005", at)) != std::string::npos; ++at) ++stops;
    EXPECT_EQ(stops, 3u) << r.BreakReport;
    std::istringstream report(r.Report);
    std::string line;
    std::vector<uint64_t> serials;
    while (std::getline(report, line)) {
        ASSERT_EQ(line.rfind("back to the previous break: instruction ", 0), 0u) << r.Report;
        serials.push_back(std::stoull(line.substr(line.find("instruction ") + 12)));
        EXPECT_NE(line.find("0005  C3 05 00  JMP LOOP (LOOP)"), std::string::npos) << line;
        std::getline(report, line); // the registers
    }
    ASSERT_EQ(serials.size(), 2u) << r.Report;
    EXPECT_EQ(serials[0], serials[1] + 1); // the loop is one instruction: each stop one instruction apart
}

// The screenshot shows the moment the text, the dump and the snapshot show, also when a stop ends the run
// within a tick: the picture before the program's write to the screen and the one after it differ.
TEST_F(HeadlessDebugTest, PictureAndTextShowTheSameMoment) {
    std::vector<uint8_t> code = {
        0x3E, 0x00, 0x32, 0x01, 0xD8,                                     // Reset
        0x3E, 0x4D, 0x32, 0x00, 0xD8, 0x3E, 0x1D, 0x32, 0x00, 0xD8, 0x3E, // its four parameters
        0x99, 0x32, 0x00, 0xD8, 0x3E, 0xD9, 0x32, 0x00, 0xD8,             //
        0x3E, 0x27, 0x32, 0x01, 0xD8,                                     // Start Display
        0x3E, 0x58, 0x32, 0xD0, 0x76,                                     // 001E: "X" at the top left
        0xC3, 0x23, 0x00,                                                 // 0023: JMP 0023
    };
    std::vector<uint8_t> file = {0x00, 0x00, 0x00, uint8_t(code.size() - 1)};
    file.insert(file.end(), code.begin(), code.end());
    file.insert(file.end(), 4, 0);
    Options.Tapes = {Temp.Write("x.rkp", file).string()};
    std::vector<std::vector<uint8_t>> pictures;
    for (bool after : {false, true}) {
        SCOPED_TRACE(after ? "after the write" : "before it");
        Options.Breaks.clear();
        Options.Watches.clear();
        (after ? Options.Watches : Options.Breaks) = {after ? "76D0" : "0020"};
        Options.Screenshot = (Temp / (after ? "after.png" : "before.png")).string();
        THeadlessResult r = RunHeadless(Options);
        EXPECT_EQ(r.ExitStatus, 3);
        EXPECT_EQ(r.Screen.substr(0, 1), after ? "X" : "\n");
        pictures.push_back(ReadFileBytes(Options.Screenshot));
    }
    EXPECT_NE(pictures[0], pictures[1]);
}

// --run counts emulated seconds whatever the speed: at 10x a second takes a tenth of the ticks.
TEST_F(HeadlessDebugTest, RunCountsEmulatedSeconds) {
    auto ticks = [&](double speed, double seconds) {
        Options.Speed = speed;
        Options.RunSeconds = seconds;
        uint32_t cycles = 0;
        Options.Inspect = [&cycles](const TMachine& m) { cycles = m.TotalCycles; };
        THeadlessResult r = RunHeadless(Options);
        EXPECT_EQ(r.ExitStatus, 0);
        return std::pair(r.Ticks, cycles);
    };
    int64_t startTicks = ticks(1, 0).first;
    const struct {
        double Speed, Seconds;
        int64_t Ticks; // after the script
    } cases[] = {{1, 1, 50}, {10, 1, 5}, {0.5, 1, 100}, {1000, 600, 30}, {1, 0.031, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Speed) + "x, " + std::to_string(c.Seconds) + " s");
        auto [t, cycles] = ticks(c.Speed, c.Seconds);
        EXPECT_EQ(t - startTicks, c.Ticks - 1); // the script's last tick counts as the run's first
        // each tick ran its share at the speed: the script's ticks and the run's
        double expected = double(startTicks - 1 + c.Ticks) * 32000 * c.Speed;
        if (expected < 4e9) { EXPECT_NEAR(double(cycles), expected, expected * 0.01); }
    }
}

// --keys-file: the script from a file, each line end (LF or CR LF) an Enter; refused beside --keys.
TEST(HeadlessOptions, KeysFileTypesEachLineEndAsEnter) {
    TTempDir temp;
    std::ofstream(temp / "keys.txt", std::ios::binary) << "D 0,3F\nL<wait 1s>\r\n\nG";
    THeadlessOptions options;
    std::string error;
    ASSERT_TRUE(ParseHeadlessArgs({"--keys-file", (temp / "keys.txt").string()}, options, error)) << error;
    EXPECT_EQ(options.Keys, "D 0,3F<Enter>L<wait 1s><Enter><Enter>G");
    EXPECT_FALSE(ParseHeadlessArgs({"--keys-file", (temp / "none.txt").string()}, options, error));
    EXPECT_NE(error.find("none.txt"), std::string::npos) << error;
    EXPECT_FALSE(ParseHeadlessArgs({"--keys-file", temp.Path().string()}, options, error));
    EXPECT_FALSE(
        ParseHeadlessArgs({"--keys-file", (temp / "keys.txt").string(), "--keys", "A"}, options, error));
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
