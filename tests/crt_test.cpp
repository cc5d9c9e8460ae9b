// SPDX-License-Identifier: MIT
// The 8275's command and parameter protocol as the machine's software sees it through the bus.
#include "machine/bus.h"
#include "machine/crt.h"
#include "tests/support/device_fixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qel::test {
namespace {

// Drives the display controller with short sequences of port accesses, then compares its decoded
// fields or status byte with worked-out values. A sequence is a list of TOp values that RunOps
// turns into bus accesses in order. The controller's state lives in the TMachine, so several
// RunOps calls on one machine continue a single sequence, and a parameter's meaning depends on the
// command before it. Reading status clears some flags, so tests that need ImproperCommand
// afterwards look at the field directly or count that read as part of the sequence.
enum class TOpKind { Command, Parameter, DataRead };
struct TOp {
    TOpKind Kind;
    // Unused for a DataRead, which is why Read() leaves it at 0.
    uint8_t Value = 0;
};
TOp Cmd(uint8_t v) { return {TOpKind::Command, v}; }
TOp Par(uint8_t v) { return {TOpKind::Parameter, v}; }
TOp Read() { return {TOpKind::DataRead}; }

// Runs the operations through the bus; returns what the data reads gave.
std::vector<uint8_t> RunOps(TMachine& m, const std::vector<TOp>& ops) {
    std::vector<uint8_t> reads;
    for (const TOp& op : ops) {
        switch (op.Kind) {
        // Odd address: the command register. Parameters and data reads share the even address
        // below and differ only in direction.
        case TOpKind::Command: WriteMemory(m, 0xD801, op.Value); break;
        case TOpKind::Parameter: WriteMemory(m, 0xD800, op.Value); break;
        case TOpKind::DataRead: reads.push_back(ReadMemory(m, 0xD800)); break;
        }
    }
    return reads;
}

// One sequence for a new machine, and whether ImproperCommand must be set at its end. Name becomes
// part of the test's name, so it must be unique in the table and hold only letters, digits or
// underscores.
struct TImproperCase {
    const char* Name;
    std::vector<TOp> Ops;
    bool Improper;
};

class CrtImproperTest : public ::testing::TestWithParam<TImproperCase> {};

TEST_P(CrtImproperTest, SetsImproperCommandOnlyWhenTheProtocolIsBroken) {
    auto m = std::make_unique<TMachine>();
    std::vector<uint8_t> reads = RunOps(*m, GetParam().Ops);
    // Looks at the field, because a status read through the bus would clear it.
    EXPECT_EQ(m->Crt.ImproperCommand, GetParam().Improper);
    // Data reads must give 0 whether they are proper or not.
    for (uint8_t r : reads) EXPECT_EQ(r, 0);
}

// Starts a sequence that expects exactly four parameters.
const TOp Reset = Cmd(0x00);

// An excess and a shortage show up at different moments. A surplus parameter or data read sets the
// flag at once, so ResetFiveParameters and LightPenThreeReads need no closing command. A shortage
// is noticed when the next command arrives, so LoadCursorOne ends with 0xE0 and LightPenOneRead
// with 0x40. Without that last command those cases would not test the check. Start Display takes
// any low bits (0x3F is accepted), while the other commands must match exactly: 0x81, 0x01 and
// 0xA1 are unknown.
INSTANTIATE_TEST_SUITE_P(
    Protocol, CrtImproperTest,
    ::testing::Values(
        // The first command has no predecessor to check; only an unknown byte is improper.
        TImproperCase{"FirstCommandStop", {Cmd(0x40)}, false},
        TImproperCase{"FirstCommandReset", {Reset}, false},
        TImproperCase{"FirstCommandUnknown", {Cmd(0x41)}, true},
        TImproperCase{"MonitorReset", {Reset, Par(0x4D), Par(0x1D), Par(0x99), Par(0xD9), Cmd(0x2B)}, false},
        TImproperCase{"ResetThreeParameters", {Reset, Par(1), Par(2), Par(3), Cmd(0x20)}, true},
        TImproperCase{"ResetFiveParameters", {Reset, Par(1), Par(2), Par(3), Par(4), Par(5)}, true},
        TImproperCase{"LoadCursorTwo", {Cmd(0x80), Par(5), Par(3), Cmd(0xE0)}, false},
        TImproperCase{"LoadCursorOne", {Cmd(0x80), Par(5), Cmd(0xE0)}, true},
        TImproperCase{"LoadCursorThree", {Cmd(0x80), Par(5), Par(3), Par(7)}, true},
        TImproperCase{"ParameterWithoutCommand", {Par(0x10)}, true},
        TImproperCase{"ParameterAfterStart", {Cmd(0x20), Par(0x10)}, true},
        TImproperCase{"ParameterAfterStop", {Cmd(0x40), Par(0x10)}, true},
        TImproperCase{"ParameterAfterPreset", {Cmd(0xE0), Par(0x10)}, true},
        TImproperCase{"LightPenTwoReads", {Cmd(0x60), Read(), Read(), Cmd(0x40)}, false},
        TImproperCase{"LightPenThreeReads", {Cmd(0x60), Read(), Read(), Read()}, true},
        TImproperCase{"LightPenOneRead", {Cmd(0x60), Read(), Cmd(0x40)}, true},
        TImproperCase{"LightPenNoRead", {Cmd(0x60), Cmd(0x40)}, true},
        TImproperCase{"DataReadWithoutCommand", {Read()}, true},
        TImproperCase{"DataReadAfterReset", {Reset, Read()}, true},
        TImproperCase{"DataReadAfterStart", {Cmd(0x20), Read()}, true},
        TImproperCase{
            "AllKnownSingleCommands", {Cmd(0x3F), Cmd(0x40), Cmd(0xA0), Cmd(0xC0), Cmd(0xE0)}, false},
        TImproperCase{"ExactByteOnly", {Cmd(0x81)}, true}, TImproperCase{"ResetLowBit", {Cmd(0x01)}, true},
        TImproperCase{"EnableInterruptLowBit", {Cmd(0xA1)}, true}),
    [](const auto& test) { return std::string(test.param.Name); });

TEST(CrtTest, MonitorResetSetsTheGeometry) {
    auto m = std::make_unique<TMachine>();
    StartMonitorDisplay(*m);
    // Sizes are stored in the parameters as one less than their value: 0x4D is 77, giving 78
    // characters, and 0x1D is 29, giving 30 rows. In 0x99 the high nibble gives the underline
    // line, 9 + 1, and the low nibble the lines per row, also 9 + 1. Bits 4-5 of 0xD9 are 01,
    // cursor format 1.
    EXPECT_EQ(m->Crt.CharsPerRow, 78);
    EXPECT_EQ(m->Crt.RowsPerFrame, 30);
    EXPECT_EQ(m->Crt.UnderlinePlacement, 10);
    EXPECT_EQ(m->Crt.LinesPerRow, 10);
    EXPECT_EQ(m->Crt.CursorFormat, 1);
    EXPECT_TRUE(m->Crt.VideoEnable);
    EXPECT_TRUE(m->Crt.InterruptEnable);
    EXPECT_FALSE(m->Crt.ImproperCommand);
}

TEST(CrtTest, ResetParametersIgnoreTheirUnusedBits) {
    auto m = std::make_unique<TMachine>();
    // The first parameter counts with its low seven bits (127 + 1 = 128) and the second with its
    // low six (63 + 1 = 64). 0xCF has every bit set except 4 and 5, so a cursor format other than
    // 0 would mean that the wrong bits were taken.
    RunOps(*m, {Reset, Par(0xFF), Par(0xFF), Par(0xFF), Par(0xCF)});
    EXPECT_EQ(m->Crt.CharsPerRow, 128);
    EXPECT_EQ(m->Crt.RowsPerFrame, 64);
    EXPECT_EQ(m->Crt.UnderlinePlacement, 16);
    EXPECT_EQ(m->Crt.LinesPerRow, 16);
    EXPECT_EQ(m->Crt.CursorFormat, 0);
}

TEST(CrtTest, ShortResetKeepsTheOldCursorFormatAndTakesTheFirstThree) {
    auto m = std::make_unique<TMachine>();
    // The fourth parameter, 0x30, sets cursor format 3, a value that the short Reset below must
    // leave alone.
    RunOps(*m, {Reset, Par(0x4D), Par(0x1D), Par(0x99), Par(0x30)});
    RunOps(*m, {Reset, Par(0x0F), Par(0x07), Par(0x48)});
    // Each parameter is in force as soon as it is written.
    EXPECT_EQ(m->Crt.CharsPerRow, 16);
    EXPECT_EQ(m->Crt.RowsPerFrame, 8);
    // 0x48 splits into 4 + 1 = 5 for the underline and 8 + 1 = 9 for the lines.
    EXPECT_EQ(m->Crt.UnderlinePlacement, 5);
    EXPECT_EQ(m->Crt.LinesPerRow, 9);
    // The next command is what reveals the missing fourth parameter.
    RunOps(*m, {Cmd(0x20)});
    EXPECT_TRUE(m->Crt.ImproperCommand);
    EXPECT_EQ(m->Crt.CursorFormat, 3);
}

TEST(CrtTest, SurplusParametersChangeNothingUntilTheCountWraps) {
    auto m = std::make_unique<TMachine>();
    RunOps(*m, {Reset, Par(0x4D), Par(0x1D), Par(0x99), Par(0xD9)});
    // Sends parameters 5 to 256. Zeros are used because any one taken as geometry would shrink a
    // size to 1 and be seen below.
    for (int i = 5; i <= 256; ++i) RunOps(*m, {Par(0x00)});
    EXPECT_EQ(m->Crt.CharsPerRow, 78);
    EXPECT_EQ(m->Crt.RowsPerFrame, 30);
    EXPECT_EQ(m->Crt.LinesPerRow, 10);
    EXPECT_EQ(m->Crt.CursorFormat, 1);
    EXPECT_TRUE(m->Crt.ImproperCommand);
    // The 257th parameter of one Reset is counted as the first again.
    RunOps(*m, {Par(0x05)});
    EXPECT_EQ(m->Crt.CharsPerRow, 6);
    // Still 30: just the first parameter was taken again, and the second has not come round.
    EXPECT_EQ(m->Crt.RowsPerFrame, 30);
}

TEST(CrtTest, LoadCursorStoresBothParametersUnchecked) {
    auto m = std::make_unique<TMachine>();
    // Column 200 and row 99 lie beyond the largest screen that Reset can set, 128 by 64, yet are
    // stored as given. The third parameter is surplus and must not overwrite either.
    RunOps(*m, {Cmd(0x80), Par(200), Par(99), Par(7)});
    EXPECT_EQ(m->Crt.CursorColumn, 200);
    EXPECT_EQ(m->Crt.CursorRow, 99);
}

TEST(CrtTest, ParametersOutsideResetAndLoadCursorChangeNothing) {
    auto m = std::make_unique<TMachine>();
    RunOps(*m, {Reset, Par(0x4D), Par(0x1D), Par(0x99), Par(0xD9), Cmd(0x80), Par(5), Par(3)});
    // Four zeros follow each command, as many as Reset would take, so a command that wrongly let
    // parameters through would alter the geometry or the cursor. The unknown 0x41 is included: it
    // too must end the Load Cursor before it.
    for (int command : {0x20, 0x40, 0x41, 0x60, 0xA0, 0xC0, 0xE0})
        RunOps(*m, {Cmd(uint8_t(command)), Par(0x00), Par(0x00), Par(0x00), Par(0x00)});
    EXPECT_EQ(m->Crt.CharsPerRow, 78);
    EXPECT_EQ(m->Crt.RowsPerFrame, 30);
    EXPECT_EQ(m->Crt.UnderlinePlacement, 10);
    EXPECT_EQ(m->Crt.LinesPerRow, 10);
    EXPECT_EQ(m->Crt.CursorFormat, 1);
    EXPECT_EQ(m->Crt.CursorColumn, 5);
    EXPECT_EQ(m->Crt.CursorRow, 3);
}

// The flags expected after Command, given the starting state of the table that holds the case.
struct TEffectCase {
    uint8_t Command;
    bool VideoEnable;
    bool InterruptEnable;
};

// Each command's effect on VE and IE, starting from both flags set and from both clear.
TEST(CrtTest, CommandsSetAndClearTheDisplayAndInterruptFlags) {
    // A new machine starts with both flags clear, so only Start Display (0x20, 0x3F) and Enable
    // Interrupt (0xA0) can show an effect here.
    const TEffectCase fromClear[] = {{0x00, false, false}, {0x20, true, true},   {0x3F, true, true},
                                     {0x40, false, false}, {0x60, false, false}, {0x80, false, false},
                                     {0xA0, false, true},  {0xC0, false, false}, {0xE0, false, false},
                                     {0x41, false, false}};
    // Here the clearing commands show: 0x40 drops video alone and 0xC0 the interrupt alone. Reset
    // (0x00) leaves both as they were.
    const TEffectCase fromSet[] = {{0x00, true, true},  {0x20, true, true}, {0x40, false, true},
                                   {0x60, true, true},  {0x80, true, true}, {0xA0, true, true},
                                   {0xC0, true, false}, {0xE0, true, true}, {0x41, true, true}};
    for (const TEffectCase& c : fromClear) {
        auto m = std::make_unique<TMachine>();
        RunOps(*m, {Cmd(c.Command)});
        // The cast prints the command as a number; a uint8_t would be printed as a character.
        EXPECT_EQ(m->Crt.VideoEnable, c.VideoEnable) << int(c.Command);
        EXPECT_EQ(m->Crt.InterruptEnable, c.InterruptEnable) << int(c.Command);
    }
    for (const TEffectCase& c : fromSet) {
        auto m = std::make_unique<TMachine>();
        // Start Display sets both flags first.
        RunOps(*m, {Cmd(0x20), Cmd(c.Command)});
        EXPECT_EQ(m->Crt.VideoEnable, c.VideoEnable) << int(c.Command);
        EXPECT_EQ(m->Crt.InterruptEnable, c.InterruptEnable) << int(c.Command);
    }
}

TEST(CrtTest, StatusReadReportsAndClearsTheOneShotFlags) {
    auto m = std::make_unique<TMachine>();
    m->Crt.InterruptEnable = m->Crt.InterruptRequest = m->Crt.LightPen = true;
    m->Crt.ImproperCommand = m->Crt.VideoEnable = true;
    // 0x7C is all five flags: interrupt enable 0x40, request 0x20, light pen 0x10, improper
    // command 0x08 and video enable 0x04. The read clears the middle three, leaving 0x44.
    EXPECT_EQ(ReadMemory(*m, 0xD801), 0x7C);
    EXPECT_EQ(ReadMemory(*m, 0xD801), 0x44);
    EXPECT_TRUE(m->Crt.InterruptEnable);
    EXPECT_TRUE(m->Crt.VideoEnable);

    m->Crt.InterruptEnable = m->Crt.VideoEnable = false;
    // A request is reported even while interrupts are disabled.
    m->Crt.InterruptRequest = true;
    EXPECT_EQ(ReadMemory(*m, 0xD801), 0x20);
    EXPECT_EQ(ReadMemory(*m, 0xD801), 0x00);
}

TEST(CrtTest, ImproperCommandStaysUntilTheNextStatusRead) {
    auto m = std::make_unique<TMachine>();
    // The unknown 0x41 sets the flag, and the two valid commands after it must not clear it. Start
    // Display adds 0x44, so the first read gives 0x44 + 0x08 = 0x4C.
    RunOps(*m, {Cmd(0x41), Cmd(0x40), Cmd(0x20)});
    EXPECT_EQ(ReadMemory(*m, 0xD801), 0x4C);
    EXPECT_EQ(ReadMemory(*m, 0xD801), 0x44);
}

// Only address bit 0 selects the register; every byte of the page is one of the two pairs.
TEST(CrtTest, RegistersRepeatAcrossThePage) {
    auto m = std::make_unique<TMachine>();
    WriteMemory(*m, 0xD8F1, 0x00);
    // Four even addresses take the four Reset parameters. 0x11 is 17, giving 18 characters and 18
    // rows; its low nibble gives 1 + 1 = 2 lines, and its bits 4-5 give cursor format 1.
    for (int a : {0xD802, 0xD87E, 0xD8A4, 0xD8FE}) WriteMemory(*m, uint16_t(a), 0x11);
    WriteMemory(*m, 0xD8FF, 0x21);
    EXPECT_EQ(m->Crt.CharsPerRow, 18);
    EXPECT_EQ(m->Crt.RowsPerFrame, 18);
    EXPECT_EQ(m->Crt.LinesPerRow, 2);
    EXPECT_EQ(m->Crt.CursorFormat, 1);
    EXPECT_TRUE(m->Crt.VideoEnable);
    // No 0x08 here: the Reset got exactly four parameters, and 0x21 counts as a Start Display.
    EXPECT_EQ(ReadMemory(*m, 0xD8C3), 0x44);
    // A data read at any even address is a data read: improper outside Read Light Pen.
    EXPECT_EQ(ReadMemory(*m, 0xD8E6), 0x00);
    EXPECT_EQ(ReadMemory(*m, 0xD80B), 0x4C);
    // Writes also land in Ram, but reads of the page never return it.
    EXPECT_EQ(m->Ram[0xD8FF], 0x21);
    EXPECT_EQ(m->Ram[0xD8FE], 0x11);
}

} // namespace
} // namespace qel::test
