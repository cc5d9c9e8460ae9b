// SPDX-License-Identifier: MIT
// The key matrix, its copy of the host keyboard, and the 8255 port as the machine reads it.
#include "machine/bus.h"
#include "machine/keyboard.h"
#include "shell/input.h"
#include "tests/support/device_fixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qel::test {
namespace {

// The key matrix by column and row, each position with the virtual-key codes that reach it.
struct TPosition {
    // Row is a bit number: row 3 is mask 08 in the column's byte.
    int Column, Row;
    std::vector<int> Codes;
};
// Several codes can share a position, such as 2C, 3C and BC at column 3, row 4. Being in the table
// does not mean that a code presses the key by itself; the port cases below show 2C alone leaving
// the row up.
const std::vector<TPosition> MatrixLayout = {
    {0, 3, {0x70}},
    {0, 4, {0x71}},
    {0, 5, {0x72}},
    {0, 6, {0x73}},
    {1, 2, {0x0D}},
    {1, 3, {0x08}},
    {1, 4, {0x25}},
    {1, 5, {0x26}},
    {1, 6, {0x27}},
    {1, 7, {0x28}},
    {2, 0, {0x30}},
    {2, 1, {0x21, 0x31}},
    {2, 2, {0x22, 0x32}},
    {2, 3, {0x23, 0x33}},
    {2, 4, {0x24, 0x34}},
    {2, 5, {0x35}},
    {2, 6, {0x36}},
    {2, 7, {0x37}},
    {3, 0, {0x38}},
    {3, 1, {0x29, 0x39}},
    {3, 2, {0x2A, 0x3A}},
    {3, 3, {0x2B, 0x3B}},
    {3, 4, {0x2C, 0x3C, 0xBC}},
    {3, 5, {0x2D, 0x3D}},
    {3, 6, {0x2E, 0x3E, 0xBE}},
    {3, 7, {0x2F, 0x3F}},
    {4, 0, {0x40}},
    {4, 1, {0x41}},
    {4, 2, {0x42}},
    {4, 3, {0x43}},
    {4, 4, {0x44}},
    {4, 5, {0x45}},
    {4, 6, {0x46}},
    {4, 7, {0x47}},
    {5, 0, {0x48}},
    {5, 1, {0x49}},
    {5, 2, {0x4A}},
    {5, 3, {0x4B}},
    {5, 4, {0x4C}},
    {5, 5, {0x4D}},
    {5, 6, {0x4E}},
    {5, 7, {0x4F}},
    {6, 0, {0x50}},
    {6, 1, {0x51}},
    {6, 2, {0x52}},
    {6, 3, {0x53}},
    {6, 4, {0x54}},
    {6, 5, {0x55}},
    {6, 6, {0x56}},
    {6, 7, {0x57}},
    {7, 0, {0x58}},
    {7, 1, {0x59}},
    {7, 2, {0x5A}},
    {7, 3, {0x5B}},
    {7, 4, {0x5C}},
    {7, 5, {0x5D}},
    {7, 6, {0x5E}},
    {7, 7, {0x20}},
};

// Builds the whole 256-entry table from the layout and compares entry by entry. Codes missing from
// the layout keep column 0 and mask 0, so an extra mapping in KeyMapTable fails as well.
TEST(KeyboardTest, KeyMapTableMatchesTheMatrixLayout) {
    std::array<TKeyMapEntry, 256> expected{};
    int mapped = 0;
    for (const TPosition& position : MatrixLayout) {
        for (int code : position.Codes) {
            expected[code] = {uint8_t(position.Column), uint8_t(1 << position.Row)};
            ++mapped;
        }
    }
    // Counts the codes listed, not the positions, and so catches a line lost from the layout.
    EXPECT_EQ(mapped, 71);
    for (int code = 0; code < 256; ++code) {
        EXPECT_EQ(KeyMapTable[code].Column, expected[code].Column) << std::hex << code;
        EXPECT_EQ(KeyMapTable[code].Mask, expected[code].Mask) << std::hex << code;
    }
}

// Select and PortB are both active low. Select EF clears bit 4 and so picks column 4; with 41 held
// at row 1 of that column, port B reads FD.
struct TPortCase {
    const char* Name;
    std::vector<int> Down;
    uint8_t Select;
    uint8_t PortB;
};

class KeyboardPortTest : public ::testing::TestWithParam<TPortCase> {};

// Keys held at the tick reach port B as 0 bits in the rows of the selected columns.
TEST_P(KeyboardPortTest, ReadsTheSelectedColumns) {
    auto m = std::make_unique<TMachine>();
    TVirtualKeys down;
    for (int code : GetParam().Down) down[size_t(code)] = true;
    PollKeyboard(m->Keyboard, down);
    // The column choice must be written before port B is read, since the rows returned depend on
    // it.
    WriteMemory(*m, 0xD900, GetParam().Select);
    EXPECT_EQ(ReadMemory(*m, 0xD901), GetParam().PortB);
    EXPECT_EQ(ReadMemory(*m, 0xD9FD), GetParam().PortB); // a mirror of port B
}

// With several columns selected their rows are merged: 41 (column 4, row 1) and 48 (column 5, row
// 0) under CF give FC, while DF leaves only column 5 and gives FE. Home (24) shares a position
// with 4 (34) but does not press it alone, nor does it hide 4 when both are held.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyboardPortTest,
    ::testing::Values(
        TPortCase{"NoColumnSelected", {0x41, 0x30, 0x70, 0x20}, 0xFF, 0xFF},
        TPortCase{"F1", {0x70}, 0xFE, 0xF7}, TPortCase{"AAndZero", {0x41, 0x30}, 0x00, 0xFC},
        TPortCase{"AInItsColumn", {0x41}, 0xEF, 0xFD}, TPortCase{"AInAnotherColumn", {0x41}, 0xFB, 0xFF},
        TPortCase{"HomeAlone", {0x24}, 0xFB, 0xFF}, TPortCase{"HomeAndFour", {0x24, 0x34}, 0xFB, 0xEF},
        TPortCase{"FourAlone", {0x34}, 0xFB, 0xEF}, TPortCase{"Comma", {0xBC}, 0xF7, 0xEF},
        TPortCase{"PrintScreen", {0x2C}, 0xF7, 0xFF},
        TPortCase{"PrintScreenAndComma", {0x2C, 0xBC}, 0xF7, 0xEF}, TPortCase{"Period", {0xBE}, 0xF7, 0xBF},
        TPortCase{"Delete", {0x2E}, 0xF7, 0xFF}, TPortCase{"TwoColumnsSelected", {0x41, 0x48}, 0xCF, 0xFC},
        TPortCase{"SameRowTwoColumns", {0x41, 0x49}, 0xCF, 0xFD},
        TPortCase{"OneOfTwoSelected", {0x41, 0x48}, 0xDF, 0xFE},
        TPortCase{"ArrowsAndEnter", {0x25, 0x28, 0x0D}, 0xFD, 0x6B},
        TPortCase{"SpaceAndBackspace", {0x20, 0x08}, 0x7D, 0x77},
        TPortCase{"HostOnlyKeys", {0x10, 0x11, 0x12, 0x09, 0x1B, 0x74, 0x77, 0x7B, 0x60, 0x69}, 0x00, 0xFF}),
    [](const auto& test) { return std::string(test.param.Name); });

// The machine's own input: one key at a column and row, or the whole matrix at once.
TEST(KeyboardTest, SetsKeysInTheMachinesOwnTerms) {
    // Releasing column 4, row 1 must clear that bit alone, so the key at column 0, row 3 stays as
    // 08. SetKeyMatrix then replaces the eight bytes outright: the 08 becomes 1 and is not merged
    // with it.
    TKeyboardState keyboard;
    SetKey(keyboard, 4, 1, true);
    SetKey(keyboard, 0, 3, true);
    SetKey(keyboard, 4, 1, false);
    EXPECT_EQ(keyboard.KeyMatrix, (std::array<uint8_t, 8>{0x08, 0, 0, 0, 0, 0, 0, 0}));
    SetKeyMatrix(keyboard, {1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(keyboard.KeyMatrix, (std::array<uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// A poll makes the matrix match the keys given to it, so a key missing from the next set goes up
// without a release call. Here 70 gives 08 in column 0, 41 gives 02 in column 4 and 20 gives 80 in
// column 7.
TEST(KeyboardTest, ReleasedKeysLeaveTheMatrixAtTheNextPoll) {
    TVirtualKeys down;
    TKeyboardState keyboard;
    down[0x41] = down[0x70] = down[0x20] = true;
    PollKeyboard(keyboard, down);
    EXPECT_EQ(keyboard.KeyMatrix, (std::array<uint8_t, 8>{0x08, 0, 0, 0, 0x02, 0, 0, 0x80}));
    down[0x41] = false;
    PollKeyboard(keyboard, down);
    EXPECT_EQ(keyboard.KeyMatrix, (std::array<uint8_t, 8>{0x08, 0, 0, 0, 0, 0, 0, 0x80}));
    down.reset();
    PollKeyboard(keyboard, down);
    EXPECT_EQ(keyboard.KeyMatrix, (std::array<uint8_t, 8>{}));
}

TEST(KeyboardTest, PortCReadsAllOnesAtEveryMirror) {
    auto m = std::make_unique<TMachine>();
    // With the whole host keyboard down, and the columns selected in the loop, a port C that
    // leaked key rows would not read FF.
    PollKeyboard(m->Keyboard, TVirtualKeys().set());
    // The low two address bits pick the port, so a step of 4 stays on port C from D902 to D9FE.
    // Clearing those bits gives the port A address of the same group.
    for (int a = 0xD902; a <= 0xD9FE; a += 4) {
        WriteMemory(*m, uint16_t(a), 0x12);
        WriteMemory(*m, uint16_t(a & ~3), 0x00);
        ASSERT_EQ(ReadMemory(*m, uint16_t(a)), 0xFF) << std::hex << a;
    }
}

// Writes to port A addresses share one column latch, but reads return the byte stored at the
// address itself. After 5A goes to D900 and FE to D904, the latch holds FE while D900 still reads
// 5A.
TEST(KeyboardTest, PortAReadsBackRamNotTheLatch) {
    auto m = std::make_unique<TMachine>();
    EXPECT_EQ(m->Keyboard.KeyColumnSelect, 0xFF);
    WriteMemory(*m, 0xD900, 0x5A);
    WriteMemory(*m, 0xD904, 0xFE);
    EXPECT_EQ(m->Keyboard.KeyColumnSelect, 0xFE);
    EXPECT_EQ(ReadMemory(*m, 0xD900), 0x5A);
    EXPECT_EQ(ReadMemory(*m, 0xD904), 0xFE);
    // Port B, port C and the control address do not touch the latch; control reads back its Ram byte.
    WriteMemory(*m, 0xD901, 0x00);
    WriteMemory(*m, 0xD902, 0x00);
    WriteMemory(*m, 0xD903, 0x80);
    EXPECT_EQ(m->Keyboard.KeyColumnSelect, 0xFE);
    EXPECT_EQ(ReadMemory(*m, 0xD903), 0x80);
    // D9F7 is a control address too, yet it does not repeat the 80 written to D903: each address
    // reads its own memory byte, and this one was not written.
    EXPECT_EQ(ReadMemory(*m, 0xD9F7), 0x00);
}

} // namespace
} // namespace qel::test
