// SPDX-License-Identifier: MIT
// The monitor ROM end to end: typed sessions through the headless runner, checked on the screen text,
// and its entry points called directly on a machine.
#include "hosts/headless/headless.h"
#include "machine/keyboard.h"
#include "machine/renderer.h"
#include "machine/run.h"
#include "resources/resources.h"
#include "shell/input.h"
#include "shell/key_script.h"
#include "shell/pacing.h"
#include "tests/support/fake_host.h"
#include "tests/support/temp_dir.h"
#include "tools/asm/assembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <unistd.h>

namespace qel::test {
namespace {

namespace fs = std::filesystem;
namespace as = qel::assembler;

// The monitor's text window on the 78 x 30 screen.
constexpr int WindowLeft = 8, WindowTop = 3, WindowCols = 64, WindowRows = 25;

std::string Hex4(unsigned v) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", v & 0xFFFF);
    return text;
}

// The test program's own temporary folder, removed when it ends.
fs::path TempPath(const std::string& name) {
    static TTempDir dir;
    return dir / name;
}

struct TTape {
    std::string Path;
    uint16_t Checksum = 0; // the checksum of the block, whatever the file records
};

// The RKP file of an assembled source. recordedDelta spoils the checksum the file records; cut drops
// bytes from the end of the file.
TTape MakeTape(const std::string& name, const std::string& source, int recordedDelta = 0, size_t cut = 0) {
    as::TAssembly assembly = as::Assemble(source, name + ".asm");
    EXPECT_TRUE(assembly.Ok()) << (assembly.Errors.empty() ? "" : as::FormatError(assembly.Errors[0]));
    std::vector<uint8_t> file = as::ToRkp(assembly);
    TTape tape;
    tape.Checksum = uint16_t(file[file.size() - 2] << 8 | file.back());
    uint16_t recorded = uint16_t(tape.Checksum + recordedDelta);
    file[file.size() - 2] = uint8_t(recorded >> 8);
    file.back() = uint8_t(recorded);
    file.resize(file.size() - cut);
    tape.Path = TempPath(name + ".rkp").string();
    std::ofstream(tape.Path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    return tape;
}

// Bytes to work on: 0100: 01 02 03 04 01 02 09 04, 0110: "HELLO", 0; the block is 0100-0115.
const char* const PatternSource = "        ORG 100H\n"
                                  "        DB 1,2,3,4,1,2,9,4\n"
                                  "        ORG 110H\n"
                                  "        DB 'HELLO',0\n";

// Prints a line through the monitor's string entry and returns to the prompt.
const char* const ProgramSource = "        ORG 3000H\n"
                                  "        LXI H,MSG\n"
                                  "        CALL 0F818H\n"
                                  "        RET\n"
                                  "MSG:    DB 'RUNNING',0\n";

const TTape& PatternTape() {
    static const TTape tape = MakeTape("pattern", PatternSource);
    return tape;
}

THeadlessResult Session(const std::string& keys, std::vector<std::string> tapes = {}, double seconds = 1.0) {
    THeadlessOptions options;
    options.Keys = keys;
    options.Tapes = std::move(tapes);
    options.RunSeconds = seconds;
    return RunHeadless(options);
}

std::vector<std::string> ScreenLines(const THeadlessResult& r) {
    std::vector<std::string> lines;
    std::istringstream in(r.Screen);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The 25 rows of the text window, trailing spaces trimmed.
std::vector<std::string> Window(const THeadlessResult& r) {
    std::vector<std::string> lines = ScreenLines(r), rows;
    for (int row = 0; row < WindowRows; ++row) {
        size_t i = size_t(WindowTop + row);
        rows.push_back(i < lines.size() && lines[i].size() > WindowLeft ? lines[i].substr(WindowLeft) : "");
    }
    return rows;
}

// What the monitor printed after the last prompt line "> command", up to the next prompt.
std::vector<std::string> Reply(const THeadlessResult& r, const std::string& command) {
    std::vector<std::string> rows = Window(r), reply;
    size_t at = rows.size();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i] == "> " + command) at = i;
    if (at == rows.size()) return {"(no line \"> " + command + "\")"};
    for (size_t i = at + 1; i < rows.size() && rows[i].rfind('>', 0) != 0; ++i) reply.push_back(rows[i]);
    return reply;
}

std::string DumpLine(unsigned address, const std::vector<int>& bytes) {
    std::string line = Hex4(address) + ":";
    for (int b : bytes) line += " " + Hex4(unsigned(b)).substr(2);
    return line;
}

std::vector<int> Zeros(size_t n) { return std::vector<int>(n, 0); }

std::vector<int> RomBytes(uint16_t address, size_t n) {
    std::span<const uint8_t> rom = RomResource().subspan(address - RomStart, n);
    return std::vector<int>(rom.begin(), rom.end());
}

TEST(MonitorSession, PowerOnShowsTheBannerAndThePrompt) {
    THeadlessResult r = Session("");
    std::vector<std::string> lines = ScreenLines(r);
    ASSERT_EQ(lines.size(), 30u);
    EXPECT_EQ(lines[3], "        QEL MONITOR 1.0");
    EXPECT_EQ(lines[4], "        >");
}

// Each case: the pattern block is loaded, setup keys are typed, then the command and its Enter, then
// the keys after it; the reply is what follows the command's line.
struct TCommandCase {
    const char* Name;
    std::string Setup;
    std::string Command;
    std::string After;
    std::vector<std::string> Reply;
};

void PrintTo(const TCommandCase& c, std::ostream* os) { *os << c.Name; }

class MonitorCommand : public ::testing::TestWithParam<TCommandCase> {};

TEST_P(MonitorCommand, RepliesOnTheScreen) {
    const TCommandCase& c = GetParam();
    THeadlessResult r = Session("I<Enter>" + c.Setup + c.Command + "<Enter>" + c.After, {PatternTape().Path});
    EXPECT_EQ(Reply(r, c.Command), c.Reply);
}

const TCommandCase CommandCases[] = {
    {"DumpRange",
     "",
     "D 100,117",
     "",
     {DumpLine(0x100, {1, 2, 3, 4, 1, 2, 9, 4, 0, 0, 0, 0, 0, 0, 0, 0}),
      DumpLine(0x110, {'H', 'E', 'L', 'L', 'O', 0, 0, 0})}},
    {"DumpStopsAtTheTopOfMemory", "", "D FFFC", "", {DumpLine(0xFFFC, RomBytes(0xFFFC, 4))}},
    {"DumpCarriesOnWithoutArguments",
     "D 100,16F<Enter>",
     "D",
     "",
     {DumpLine(0x170, Zeros(16)), DumpLine(0x180, Zeros(16)), DumpLine(0x190, Zeros(16)),
      DumpLine(0x1A0, Zeros(16)), DumpLine(0x1B0, Zeros(16)), DumpLine(0x1C0, Zeros(16)),
      DumpLine(0x1D0, Zeros(16)), DumpLine(0x1E0, Zeros(16))}},
    {"ListAsText", "", "L 10E,12D", "", {"010E: ..HELLO" + std::string(25, '.')}},
    {"ModifyKeepsRefusesAndEnds",
     "",
     "M 100",
     "12<Enter><Enter>Z<Enter>3A<Enter>.<Enter>",
     {"0100 01 12", "0101 02", "0102 03 Z", "?", "0102 03 3A", "0103 04 ."}},
    // "." typed alone ends at once: the next command is not taken as the byte's value.
    {"ModifyEndsOnADotAlone", "M 100<Enter>12<Enter>.", "D 100,103", "", {DumpLine(0x100, {0x12, 2, 3, 4})}},
    {"ModifyDotAfterADigitIsRefused", "", "M 100", "1.<Enter>.", {"0100 01 1.", "?", "0100 01 ."}},
    {"ModifyChangesMemory",
     "M 100<Enter>12<Enter><Enter>3A<Enter>.<Enter>",
     "D 100,103",
     "",
     {DumpLine(0x100, {0x12, 2, 0x3A, 4})}},
    {"Fill",
     "F 101,10E,5A<Enter>",
     "D 100,10F",
     "",
     {DumpLine(0x100,
               {1, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0})}},
    {"CopyUpOntoItself",
     "T 100,107,102<Enter>",
     "D 100,10F",
     "",
     {DumpLine(0x100, {1, 2, 1, 2, 3, 4, 1, 2, 9, 4, 0, 0, 0, 0, 0, 0})}},
    {"CopyDownOntoItself",
     "T 102,107,100<Enter>",
     "D 100,10F",
     "",
     {DumpLine(0x100, {3, 4, 1, 2, 9, 4, 9, 4, 0, 0, 0, 0, 0, 0, 0, 0})}},
    {"CopyApart",
     "T 100,107,108<Enter>",
     "D 100,10F",
     "",
     {DumpLine(0x100, {1, 2, 3, 4, 1, 2, 9, 4, 1, 2, 3, 4, 1, 2, 9, 4})}},
    {"CompareListsDifferences", "", "C 100,103,104", "", {"0102: 03  0106: 09"}},
    {"Search", "", "S 100,10F,4", "", {"0103", "0107"}},
    {"UnknownCommand", "", "X", "", {"?"}},
    {"EndBelowStart", "", "D 200,100", "", {"?"}},
    {"TooFewArguments", "", "F 100,200", "", {"?"}},
    {"TooManyArguments", "", "D 1,2,3,4", "", {"?"}},
    {"NotANumber", "", "D 1G", "", {"?"}},
    {"SaveWithoutATapeSaver", "", "O 100,115", "", {"NOT SAVED"}},
    {"SaveNeedsTwoAddresses", "", "O 100", "", {"?"}},
    {"SaveEndBelowStart", "", "O 200,100", "", {"?"}},
};

INSTANTIATE_TEST_SUITE_P(Monitor, MonitorCommand, ::testing::ValuesIn(CommandCases),
                         [](const auto& test) { return std::string(test.param.Name); });

TEST(MonitorSession, BackspaceAndLeftTakeBackTypedCharacters) {
    THeadlessResult r = Session("I<Enter>D 10X<Backspace>0,1030<Left><Enter>", {PatternTape().Path});
    EXPECT_EQ(Reply(r, "D 100,103"), (std::vector<std::string>{DumpLine(0x100, {1, 2, 3, 4})}));
}

TEST(MonitorSession, HelpFitsTheWindow) {
    std::vector<std::string> help = Reply(Session("H<Enter>"), "H");
    ASSERT_EQ(help.size(), 11u);
    EXPECT_EQ(help[0], "D [A[,B]]  DUMP MEMORY A..B IN HEX");
    EXPECT_NE(std::find(help.begin(), help.end(), "O A,B      SAVE A..B TO TAPE"), help.end());
    for (const std::string& line : help) EXPECT_LT(line.size(), size_t(WindowCols)) << line;
}

struct TLoadCase {
    const char* Name;
    bool NoFile;
    int RecordedDelta; // how far the recorded checksum is off
    bool ShortFirst;   // a file one byte short first: the loader complains and asks again
};

void PrintTo(const TLoadCase& c, std::ostream* os) { *os << c.Name; }

class MonitorLoad : public ::testing::TestWithParam<TLoadCase> {};

TEST_P(MonitorLoad, ReportsTheBlock) {
    const TLoadCase& c = GetParam();
    std::vector<std::string> paths;
    if (c.ShortFirst) paths.push_back(MakeTape("short", PatternSource, 0, 1).Path);
    if (!c.NoFile) paths.push_back(MakeTape("load", PatternSource, c.RecordedDelta).Path);
    THeadlessResult r = Session("I<Enter>", paths);
    std::vector<std::string> expected;
    uint16_t sum = PatternTape().Checksum;
    if (c.NoFile)
        expected = {"NO FILE"};
    else
        expected = {"0100-0115 CHECKSUM " + Hex4(sum + unsigned(c.RecordedDelta))};
    if (c.RecordedDelta != 0) expected.push_back("CHECKSUM ERROR, COMPUTED " + Hex4(sum));
    EXPECT_EQ(Reply(r, "I"), expected);
    EXPECT_EQ(!r.Errors.empty(), c.ShortFirst);
}

const TLoadCase LoadCases[] = {
    {"Good", false, 0, false},
    {"WrongChecksum", false, 0x0101, false},
    {"Cancelled", true, 0, false},
    {"ShortFileThenGood", false, 0, true},
};

INSTANTIATE_TEST_SUITE_P(Monitor, MonitorLoad, ::testing::ValuesIn(LoadCases),
                         [](const auto& test) { return std::string(test.param.Name); });

TEST(MonitorSession, GoRunsTheLoadedProgramAndComesBack) {
    TTape program = MakeTape("program", ProgramSource);
    THeadlessResult r = Session("I<Enter>G<Enter>G 3000<Enter>", {program.Path});
    EXPECT_EQ(Reply(r, "G"), std::vector<std::string>{"RUNNING"});
    EXPECT_EQ(Reply(r, "G 3000"), std::vector<std::string>{"RUNNING"});
    EXPECT_EQ(Window(r)[7], ">");
}

// A program that reads keys through F803 and prints each code in hex shows the whole key map.
TEST(MonitorSession, KeysDecodeToTheirCodes) {
    TTape echo = MakeTape("echo", "        ORG 3000H\n"
                                  "LOOP:   CALL 0F803H\n"
                                  "        CALL 0F815H\n"
                                  "        MVI C,' '\n"
                                  "        CALL 0F809H\n"
                                  "        JMP LOOP\n");
    THeadlessResult r =
        Session("I<Enter>G<Enter>09:;,-./@AZ[\\]^ <Enter><Backspace><Left><Up><Right><Down><F1><F2><F3><F4>",
                {echo.Path});
    std::string codes = "30 39 3A 3B 2C 2D 2E 2F 40 41 5A 5B 5C 5D 5E 20 0D 7F 08 19 18 1A 00 01 02 03";
    std::vector<std::string> shown = Window(r);
    // The output wraps at the window's right edge.
    EXPECT_EQ(shown[4], codes.substr(0, WindowCols));
    EXPECT_EQ(shown[5], codes.substr(WindowCols));
}

TEST(MonitorSession, ConsoleControlCodesAndCursorEntries) {
    TTape console = MakeTape("console", "        ORG 3000H\n"
                                        "        LXI H,TEXT\n"
                                        "        CALL 0F818H\n"
                                        "        CALL 0F81EH\n" // H = row, L = column
                                        "        MOV A,H\n"
                                        "        CALL 0F815H\n"
                                        "        MOV A,L\n"
                                        "        CALL 0F815H\n"
                                        "        CALL 0F821H\n" // the character under the cursor
                                        "        CALL 0F815H\n"
                                        "HANG:   JMP HANG\n"
                                        "TEXT:   DB 1FH,'AB',08H,'C'\n"         // clear; row 0: AC
                                        "        DB 1BH,'Y',20H+4,20H+10,'X'\n" // row 4, column 10
                                        "        DB 0CH,1AH,1AH,18H,'D'\n"      // home, down 2, right 1
                                        "        DB 19H,'E',07H\n"              // up; the bell shows nothing
                                        "        DB 0DH,'F'\n"                  // back to column 0
                                        "        DB 1BH,'Y',20H+24,20H+62,'GH',0\n"); // wraps and scrolls
    THeadlessResult r = Session("I<Enter>G<Enter>", {console.Path});
    std::vector<std::string> expected(WindowRows);
    expected[0] = "F E";
    expected[1] = " D";
    expected[3] = "          X";
    expected[23] = std::string(62, ' ') + "GH";
    expected[24] = "180020"; // the cursor was at row 24, column 0, over a blank
    EXPECT_EQ(Window(r), expected);
}

TEST(MonitorSession, KeyCountsOnceSettledAndRepeatsWhenHeld) {
    auto typed = [](const std::string& hold) {
        std::string row = Window(Session(hold))[1];
        return std::count(row.begin(), row.end(), 'A');
    };
    EXPECT_EQ(typed("<hold A 20ms>"), 1); // the key latch keeps a short press down for three frames
    EXPECT_EQ(typed("<hold A 40ms>"), 1); // two frames agree
    EXPECT_EQ(typed("<hold A 400ms>"), 1);
    EXPECT_NEAR(double(typed("<hold A 1500ms>")), 11.0, 2.0); // 0.5 s, then 10 a second
}

TEST(MonitorSession, WindowScrollsAndTheMarginsStayBlank) {
    THeadlessResult r = Session("D 0,1FF<Enter>", {}, 3.0);
    std::vector<std::string> rows = Window(r);
    EXPECT_EQ(rows[0], DumpLine(0x080, Zeros(16)));
    EXPECT_EQ(rows[23], DumpLine(0x1F0, Zeros(16)));
    EXPECT_EQ(rows[24], ">");
    std::vector<std::string> lines = ScreenLines(r);
    for (size_t i = 0; i < lines.size(); ++i) {
        bool inWindow = int(i) >= WindowTop && int(i) < WindowTop + WindowRows;
        EXPECT_TRUE(inWindow || lines[i].empty()) << "line " << i;
        EXPECT_LE(lines[i].size(), size_t(WindowLeft + WindowCols)) << "line " << i;
        EXPECT_EQ(lines[i].find_first_not_of(' '), lines[i].empty() ? std::string::npos : size_t(WindowLeft))
            << "line " << i;
    }
}

TEST(MonitorSession, F4StopsAListing) {
    std::vector<std::string> rows = Window(Session("D 0,FFFF<Enter><wait 1s><F4>", {}, 1.0));
    EXPECT_EQ(rows[24], ">");
    ASSERT_GE(rows[23].size(), 5u);
    EXPECT_LT(std::stoul(rows[23].substr(0, 4), nullptr, 16), 0x1000u); // stopped long before the end
}

// F4 held between matches stops a search: the only match lies more than a second into it (above screen
// memory, so the command's own text is not searched), and F4 is held for a moment long before that.
TEST(MonitorSession, F4StopsASearchBetweenMatches) {
    const struct {
        const char* Keys;
        std::vector<std::string> Reply;
    } cases[] = {
        {"", {"D000"}},
        {"<wait 300ms><hold F4 200ms>", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Keys);
        THeadlessResult r =
            Session(std::string("F D000,D000,5A<Enter>S 8000,DFFF,5A<Enter>") + c.Keys, {}, 5.0);
        EXPECT_EQ(Reply(r, "S 8000,DFFF,5A"), c.Reply);
        EXPECT_EQ(Window(r)[3 + c.Reply.size()], ">");
    }
}

// F4 held between differences stops a compare as it stops a search: the two differences lie at the
// end of a compare that takes over a second, F4 is held for a moment long before.
TEST(MonitorSession, F4StopsACompareBetweenDifferences) {
    const struct {
        const char* Keys;
        std::vector<std::string> Reply;
    } cases[] = {
        {"", {"6FFE: 00  6FFF: 5A", "6FFF: 5A  7000: 00"}},
        {"<wait 300ms><hold F4 200ms>", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Keys);
        THeadlessResult r = Session(std::string("F 6FFF,6FFF,5A<Enter>C 0,6FFF,1<Enter>") + c.Keys, {}, 5.0);
        EXPECT_EQ(Reply(r, "C 0,6FFF,1"), c.Reply);
        EXPECT_EQ(Window(r)[3 + c.Reply.size()], ">");
    }
}

// ---- The entry points, called directly ------------------------------------------------------------

class MonitorEntry : public ::testing::Test {
  protected:
    static constexpr uint16_t ReturnAddress = 0x6F00;
    TFakeHost Host;
    TPacing Pacing;
    std::unique_ptr<TMachine> M = std::make_unique<TMachine>();

    void SetUp() override {
        ASSERT_EQ(RomResource().size(), size_t(ImageSize));
        M->Listener = &Host;
        StartUp(*M, Pacing, FontResource(), RomResource(), 0);
        for (int tick = 0; tick < 20; ++tick) { // cold start up to the prompt
            Host.NowNs += TickNs;
            RunTick(*M, Pacing, Host);
        }
    }

    // Calls the entry with a return address below the work area, as a program would.
    void Call(uint16_t entry) {
        Enter(entry);
        ASSERT_TRUE(RunTo(ReturnAddress)) << "entry " << Hex4(entry) << " did not return";
    }

    void Enter(uint16_t entry) {
        TCpuState& c = M->Cpu;
        c.SP = ReturnAddress + 0x100 - 2;
        M->Ram[c.SP] = uint8_t(ReturnAddress);
        M->Ram[c.SP + 1] = uint8_t(ReturnAddress >> 8);
        c.PC = entry;
    }

    // Runs instructions until PC is at the address; false when it never gets there.
    bool RunTo(uint16_t address) {
        for (int n = 0; n < 2'000'000 && M->Cpu.PC != address; ++n) ExecuteInstruction(*M);
        return M->Cpu.PC == address;
    }
};

TEST_F(MonitorEntry, ColdStartProgramsTheDisplay) {
    const TCrtState& crt = M->Crt;
    EXPECT_EQ(crt.CharsPerRow, 78);
    EXPECT_EQ(crt.RowsPerFrame, 30);
    EXPECT_EQ(crt.LinesPerRow, 10);
    EXPECT_EQ(crt.UnderlinePlacement, 10);
    EXPECT_EQ(crt.CursorFormat, 1);
    EXPECT_TRUE(crt.VideoEnable);
    EXPECT_TRUE(crt.InterruptEnable);
    // After "> " on the window's second row: column 8 + 2, counted from 1; row 3 + 1.
    EXPECT_EQ(crt.CursorColumn, 11);
    EXPECT_EQ(crt.CursorRow, 4);
    // The tape loader's three NOPs, and an entry table of JMPs.
    std::span<const uint8_t> rom = RomResource();
    EXPECT_EQ(rom[TapeLoadTrapAddress - RomStart] | rom[TapeLoadTrapAddress + 1 - RomStart] |
                  rom[TapeLoadTrapAddress + 2 - RomStart],
              0);
    for (uint16_t entry = 0xF800; entry <= 0xF833; entry += 3)
        EXPECT_EQ(rom[entry - 0xE000], 0xC3) << Hex4(entry);
}

struct TEntryCase {
    uint16_t Entry;
    bool BcIsResult, DeIsResult, HlIsResult;
};

TEST_F(MonitorEntry, KeepEveryRegisterThatIsNotAResult) {
    const TEntryCase cases[] = {
        {0xF806, false, false, false}, {0xF809, false, false, false}, {0xF80C, false, false, false},
        {0xF80F, false, false, false}, {0xF812, false, false, false}, {0xF815, false, false, false},
        {0xF818, false, false, false}, {0xF81B, false, false, false}, {0xF81E, false, false, true},
        {0xF821, false, false, false}, {0xF824, true, true, true},    {0xF827, false, false, false},
        {0xF82A, true, false, false},  {0xF82D, false, false, false}, {0xF830, false, false, true},
    };
    for (const TEntryCase& c : cases) {
        TCpuState& cpu = M->Cpu;
        cpu.BC = 0x1241; // C: the character "A"
        cpu.DE = 0x4567;
        cpu.HL = 0x4000; // an empty string
        Call(c.Entry);
        EXPECT_TRUE(c.BcIsResult || cpu.BC == 0x1241) << Hex4(c.Entry);
        EXPECT_TRUE(c.DeIsResult || cpu.DE == 0x4567) << Hex4(c.Entry);
        EXPECT_TRUE(c.HlIsResult || cpu.HL == 0x4000) << Hex4(c.Entry);
    }
}

TEST_F(MonitorEntry, TopOfUserMemoryIsSetAndRead) {
    Call(0xF830);
    EXPECT_EQ(M->Cpu.HL, 0x75FF);
    M->Cpu.HL = 0x5000;
    Call(0xF833);
    M->Cpu.HL = 0;
    Call(0xF830);
    EXPECT_EQ(M->Cpu.HL, 0x5000);
}

// F827 passes the block to the tape saver at its trap address, where the host answers in A; with no host
// there the block is not saved. The registers that are not results keep their values either way.
TEST_F(MonitorEntry, TapeWriteHandsTheBlockToTheSaver) {
    struct {
        const char* Name;
        bool HostSteps;
        uint8_t Answer;
        uint8_t A, Z;
    } cases[] = {
        {"no host", false, 0, 0xFF, 0},
        {"saved", true, 0x00, 0x00, 1},
        {"not saved", true, 0xFF, 0xFF, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TCpuState& cpu = M->Cpu;
        cpu.HL = 0x0100;
        cpu.DE = 0x0115;
        cpu.BC = 0x1234;
        Enter(0xF827);
        if (c.HostSteps) {
            ASSERT_TRUE(RunTo(TapeSaveTrapAddress));
            EXPECT_EQ(cpu.HL, 0x0100);
            EXPECT_EQ(cpu.DE, 0x0115);
            EXPECT_EQ(cpu.BC, 0x1234);
            EXPECT_EQ(cpu.A, 0xFF);
            cpu.A = c.Answer;
            ExecuteInstruction(*M); // the instruction at the trap address
        }
        ASSERT_TRUE(RunTo(ReturnAddress));
        EXPECT_EQ(cpu.A, c.A);
        EXPECT_EQ(GetFlag(cpu, TFlag::Z), c.Z);
        EXPECT_EQ(cpu.HL, 0x0100);
        EXPECT_EQ(cpu.DE, 0x0115);
        EXPECT_EQ(cpu.BC, 0x1234);
    }
}

TEST_F(MonitorEntry, ChecksumMatchesTheTapeFormat) {
    std::vector<uint8_t> mixed(300);
    for (size_t i = 0; i < mixed.size(); ++i) mixed[i] = uint8_t(i * 37 + (i >> 3));
    const std::vector<std::vector<uint8_t>> blocks = {{0x5A}, {0xFF, 0x01}, {0x80, 0x80, 0x80}, mixed};
    for (const std::vector<uint8_t>& block : blocks) {
        std::copy(block.begin(), block.end(), M->Ram.begin() + 0x2000);
        M->Cpu.HL = 0x2000;
        M->Cpu.DE = uint16_t(0x2000 + block.size() - 1);
        Call(0xF82A);
        EXPECT_EQ(M->Cpu.BC, as::RkpChecksum(block)) << block.size() << " bytes";
    }
    M->Cpu.HL = 0x2001; // the end below the start: an empty block
    M->Cpu.DE = 0x2000;
    Call(0xF82A);
    EXPECT_EQ(M->Cpu.BC, 0);
}

// ---- Frame by frame: the keyboard routine and the tape saver --------------------------------------

// The machine run one frame at a time as the pacing tick runs it: the keys held go into the matrix, a
// frame is drawn, and a frame's worth of instructions runs, or fewer when PC reaches a stop address.
class TMonitorRig {
  public:
    static constexpr uint32_t FrameCycles = uint32_t(ClockRate * double(TickNs) * 1e-9);

    TFakeHost Host;
    std::unique_ptr<TMachine> M = std::make_unique<TMachine>();

    TMonitorRig() {
        TPacing pacing;
        StartUp(*M, pacing, FontResource(), RomResource(), 0);
        Frames(20); // cold start up to the prompt
    }

    // One frame; false when it stopped with PC at stopAt.
    bool Frame(int stopAt = -1) {
        PollKeyboard(M->Keyboard, Host.Down);
        RenderScreen(*M);
        for (uint32_t start = M->TotalCycles; M->TotalCycles - start < FrameCycles;) {
            if (M->Cpu.PC == stopAt) return false;
            ExecuteInstruction(*M);
        }
        return true;
    }

    void Frames(int n) {
        while (n-- > 0) Frame();
    }

    // Runs frames until PC reaches the address; false when it does not within the frames given.
    bool RunTo(uint16_t address, int frames) {
        while (frames-- > 0)
            if (!Frame(address)) return true;
        return false;
    }

    static uint8_t KeyCode(char c) { return c == '\n' ? 0x0D : c == '_' ? 0x20 : VirtualKeyForChar(c); }

    // Plays a script of "+K" (key K goes down), "-K" (it goes up) and "N" (N frames run); _ is the space,
    // \n the Enter key.
    void Play(const std::string& script) {
        std::istringstream in(script);
        for (std::string word; in >> word;) {
            if (word[0] == '+' || word[0] == '-') {
                uint8_t vk = KeyCode(word.size() > 1 ? word[1] : '\0');
                ASSERT_NE(vk, 0) << word;
                ASSERT_NE(Host.Down[vk], word[0] == '+') << word << ": the key is already so";
                Host.Down[vk] = word[0] == '+';
            } else {
                Frames(std::stoi(word));
            }
        }
    }

    // Types the text with each key held for `hold` frames and the next one going down `every` frames
    // after it, so that keys overlap when every < hold. A key typed again must have been up for two
    // frames at least: up for one frame only, it is taken for a bounce.
    void Type(const std::string& text, int hold = 3, int every = 6) {
        std::array<int, 256> upSince{};
        upSince.fill(-2);
        int end = int(text.size() - 1) * every + hold;
        for (int frame = 0; frame <= end + 10; ++frame) {
            for (size_t i = 0; i < text.size(); ++i) {
                uint8_t vk = KeyCode(text[i]);
                ASSERT_NE(vk, 0) << text[i];
                if (frame == int(i) * every + hold) {
                    Host.Down[vk] = false;
                    upSince[vk] = frame;
                }
            }
            for (size_t i = 0; i < text.size(); ++i)
                if (frame == int(i) * every) {
                    uint8_t vk = KeyCode(text[i]);
                    ASSERT_FALSE(Host.Down[vk]) << "'" << text[i] << "' is still down";
                    ASSERT_GE(frame - upSince[vk], 2) << "'" << text[i] << "' is up for one frame only";
                    Host.Down[vk] = true;
                }
            Frame();
        }
    }

    // Row r of the monitor's text window, trailing blanks trimmed.
    std::string Row(int r) const {
        const uint8_t* cells = &M->Ram[VideoStart + (WindowTop + r) * ScreenColumns + WindowLeft];
        std::string text(cells, cells + WindowCols);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }

    // The rows after the last "> command" row, up to the next prompt.
    std::vector<std::string> Reply(const std::string& command) const {
        std::vector<std::string> reply;
        int at = -1;
        for (int r = 0; r < WindowRows; ++r)
            if (Row(r) == "> " + command) at = r;
        if (at < 0) return {"(no line \"> " + command + "\")"};
        for (int r = at + 1; r < WindowRows && Row(r).rfind('>', 0) != 0; ++r) reply.push_back(Row(r));
        return reply;
    }
};

// Keys held together: each is typed once when it goes down, in the order they went down, whichever is
// let go first; only the last key pressed repeats, and only while it is held.
struct TRolloverCase {
    const char* Name;
    std::string Script;
    std::string Typed;
};

void PrintTo(const TRolloverCase& c, std::ostream* os) { *os << c.Name; }

class MonitorRollover : public ::testing::TestWithParam<TRolloverCase> {};

TEST_P(MonitorRollover, TypesEachKeyOnceAsItGoesDown) {
    TMonitorRig rig;
    rig.Play(GetParam().Script + " 10");
    EXPECT_EQ(rig.Row(1), "> " + GetParam().Typed);
}

const TRolloverCase RolloverCases[] = {
    {"Rolled", "+B 3 +A 3 -B 3 -A", "BA"},
    {"RolledNewerUpFirst", "+B 3 +A 3 -A 3 -B", "BA"},
    {"Nested", "+A 3 +B 3 -B 3 -A", "AB"},
    {"NestedZX", "+Z 3 +X 3 -X 3 -Z", "ZX"},
    {"ThreeHeld", "+A 2 +B 2 +C 3 -B 3 -A 3 -C", "ABC"},
    {"DownInTheSameFrame", "+Q +P 3 -P -Q", "PQ"}, // matrix order: P (col 6 row 0) before Q (row 1)
    {"OlderHeldPastTheRepeatDelay", "+A 3 +B 3 -B 40 -A", "AB"},
    {"NewerHeldRepeats", "+A 3 +B 32 -B 10 -A", "ABBB"}, // B repeats 25 and 30 frames after it settled
    {"OlderLetGoAndPressedAgain", "+A 3 +B 3 -A 3 +A 3 -A 3 -B", "ABA"},
    {"BounceWhileHeld", "+A 3 -A 1 +A 3 -A", "A"}, // up for one frame only: no second A
    {"TapOfOneFrame", "+A 1 -A 3 +B 2 -B", "B"},   // two frames that agree make a key
};

INSTANTIATE_TEST_SUITE_P(Monitor, MonitorRollover, ::testing::ValuesIn(RolloverCases),
                         [](const auto& test) { return std::string(test.param.Name); });

// Programs that read keys through the monitor's entries: one that waits for each frame by reading the
// CRT status itself (which clears the frame flag before the monitor sees it), one that asks F812 first,
// and one that polls F81B without waiting. Each gets the keys the monitor's prompt gets, with the same
// debounce and repeat, as it stores them from 1000H on.
TEST(MonitorKeyEntries, ProgramsGetTheKeysThePromptGets) {
    const struct {
        const char* Name;
        const char* Source;
    } programs[] = {
        {"frame wait, F81B", R"(
        LXI     H,1000H
FRAME:  LDA     0D801H
        ANI     20H
        JZ      FRAME
        CALL    0F81BH
        CPI     0FFH
        JZ      FRAME
        MOV     M,A
        INX     H
        JMP     FRAME)"},
        {"frame wait, F812 then F81B", R"(
        LXI     H,1000H
FRAME:  LDA     0D801H
        ANI     20H
        JZ      FRAME
        CALL    0F812H
        ORA     A
        JZ      FRAME
        CALL    0F81BH
        MOV     M,A
        INX     H
        JMP     FRAME)"},
        {"F81B in a loop", R"(
        LXI     H,1000H
POLL:   CALL    0F81BH
        CPI     0FFH
        JZ      POLL
        MOV     M,A
        INX     H
        JMP     POLL)"},
    };
    for (const auto& program : programs) {
        as::TAssembly a = as::Assemble(program.Source, "keys.asm");
        ASSERT_TRUE(a.Ok()) << program.Name;
        for (const TRolloverCase& c : RolloverCases) {
            SCOPED_TRACE(std::string(program.Name) + ": " + c.Name);
            TMonitorRig rig;
            std::copy(a.Memory.begin(), a.Memory.begin() + 0x100, rig.M->Ram.begin());
            rig.M->Cpu.PC = 0;
            rig.Frames(3);
            rig.Play(c.Script + " 10");
            const uint8_t* typed = &rig.M->Ram[0x1000];
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(typed)), c.Typed);
        }
    }
}

// Text typed quickly: the shortest taps that count, and keys that overlap the next one or the next two.
TEST(MonitorTyping, FastOverlappingTypingArrivesExactly) {
    const std::string sentence = "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG";
    const std::string signs = "0123456789:;,-./@[\\]^"; // each key once: it may follow itself closely
    const struct {
        const std::string& Text;
        int Hold, Every; // in frames of 20 ms
    } cases[] = {
        {sentence, 2, 2}, {sentence, 2, 3}, {sentence, 4, 3}, {sentence, 5, 2},
        {signs, 2, 2},    {signs, 4, 3},    {signs, 3, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text + ": hold " + std::to_string(c.Hold) + " frames, every " +
                     std::to_string(c.Every));
        TMonitorRig rig;
        std::string keys = c.Text;
        std::replace(keys.begin(), keys.end(), ' ', '_');
        rig.Type(keys, c.Hold, c.Every);
        EXPECT_EQ(rig.Row(1), "> " + c.Text);
    }
}

// O hands the block and its checksum to the tape saver's trap, and shows what the host answered.
TEST(MonitorSave, TheSaverGetsTheBlockAndTheMonitorShowsTheAnswer) {
    const std::vector<uint8_t> block = {1, 2, 3, 4, 1, 2,   9,   4,   0,   0,   0,
                                        0, 0, 0, 0, 0, 'H', 'E', 'L', 'L', 'O', 0};
    const uint16_t sum = as::RkpChecksum(block);
    const struct {
        const char* Name;
        uint8_t Answer;
        std::vector<std::string> Reply;
    } cases[] = {
        {"saved", 0x00, {"0100-0115 CHECKSUM " + Hex4(sum)}},
        {"not saved", 0xFF, {"NOT SAVED"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TMonitorRig rig;
        std::copy(block.begin(), block.end(), rig.M->Ram.begin() + 0x100);
        rig.Type("O_100,115");
        rig.Host.Down[0x0D] = true; // Enter
        ASSERT_TRUE(rig.RunTo(TapeSaveTrapAddress, 10));
        const TCpuState& cpu = rig.M->Cpu;
        EXPECT_EQ(cpu.HL, 0x0100);
        EXPECT_EQ(cpu.DE, 0x0115);
        EXPECT_EQ(cpu.BC, sum);
        EXPECT_EQ(cpu.A, 0xFF);
        rig.M->Cpu.A = c.Answer;
        ExecuteInstruction(*rig.M); // the instruction at the trap address
        rig.Host.Down[0x0D] = false;
        rig.Frames(10);
        EXPECT_EQ(rig.Reply("O 100,115"), c.Reply);
        EXPECT_EQ(rig.Row(3), ">");
    }
}

} // namespace
} // namespace qel::test
