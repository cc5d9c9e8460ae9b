// SPDX-License-Identifier: MIT
// The memory map and the exact bus accesses of the instructions whose order reaches devices.
#include "machine/bus.h"
#include "tests/support/cpu_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace qel::test {
namespace {

class BusTest : public ::testing::Test {
  protected:
    std::unique_ptr<TMachine> M = std::make_unique<TMachine>();
    void SetUp() override {
        for (int i = 0; i < ImageSize; ++i) M->RomImage[i] = uint8_t(i * 7 + 3);
    }
};

TEST_F(BusTest, RomWindowIsReadOnly) {
    WriteMemory(*M, 0xF000, 0x55);
    EXPECT_EQ(ReadMemory(*M, 0xF000), M->RomImage[0x1000]);
    EXPECT_EQ(M->Ram[0xF000], 0x55); // stored below, never read back
    WriteMemory(*M, 0xF800, 0x55);
    WriteMemory(*M, 0xFFFF, 0x55);
    EXPECT_EQ(M->Ram[0xF800], 0);
    EXPECT_EQ(M->Ram[0xFFFF], 0);
}

TEST_F(BusTest, CrtPageReadsTheControllerNeverRam) {
    WriteMemory(*M, 0xD8F0, 0x12); // a parameter with no command: stored in Ram, improper for the controller
    EXPECT_EQ(M->Ram[0xD8F0], 0x12);
    EXPECT_EQ(ReadMemory(*M, 0xD8F0), 0);           // data register
    EXPECT_EQ(ReadMemory(*M, 0xD8F1) & 0x08, 0x08); // status: improper command
}

TEST_F(BusTest, KeyboardPortDecoding) {
    WriteMemory(*M, 0xD900, 0x77);
    WriteMemory(*M, 0xD904, 0xFE); // a mirror of port A
    EXPECT_EQ(M->Keyboard.KeyColumnSelect, 0xFE);
    EXPECT_EQ(M->Ram[0xD904], 0xFE);
    EXPECT_EQ(ReadMemory(*M, 0xD900), 0x77); // port A reads Ram, not the latch
    EXPECT_EQ(ReadMemory(*M, 0xD9FE), 0xFF); // port C mirror
    M->Ram[0xD903] = 0x9B;
    EXPECT_EQ(ReadMemory(*M, 0xD903), 0x9B); // control reads Ram
    WriteMemory(*M, 0xD901, 0x00);           // port B write: Ram only
    EXPECT_EQ(M->Keyboard.KeyColumnSelect, 0xFE);
    M->Ram[0xDA02] = 0x44;
    EXPECT_EQ(ReadMemory(*M, 0xDA02), 0x44); // beyond the port page: plain Ram
}

TEST_F(BusTest, WordAccessesWrapAtTheTop) {
    M->Ram[0x0000] = 0x12;
    EXPECT_EQ(ReadMemoryWord(*M, 0xFFFF), M->RomImage[0x1FFF] | 0x12 << 8);
    WriteMemoryWord(*M, 0xFFFF, 0x3456);
    EXPECT_EQ(M->Ram[0xFFFF], 0);
    EXPECT_EQ(M->Ram[0x0000], 0x34);
}

struct TTraceCase {
    const char* Name;
    std::vector<uint8_t> Code;
    const char* Setup;
    std::vector<TAccess> Accesses; // after the opcode fetch
};

class TraceTest : public ::testing::TestWithParam<TTraceCase> {};

TEST_P(TraceTest, MakesExactlyTheseAccesses) {
    const TTraceCase& c = GetParam();
    auto m = std::make_unique<TMachine>();
    m->Cpu.PC = 0x0100;
    for (size_t i = 0; i < c.Code.size(); ++i) m->Ram[0x0100 + i] = c.Code[i];
    ApplyState(*m, c.Setup);
    std::vector<TAccess> expected{{'R', 0x0100, c.Code[0]}};
    expected.insert(expected.end(), c.Accesses.begin(), c.Accesses.end());
    std::vector<TAccess> actual = TraceOne(*m);
    EXPECT_EQ(actual, expected) << Describe(actual);
}

const TTraceCase TraceCases[] = {
    {"InrMReadsTwice",
     {0x34},
     "HL=2000 [2000]=41",
     {{'R', 0x2000, 0x41}, {'R', 0x2000, 0x41}, {'W', 0x2000, 0x42}}},
    {"DcrMReadsTwice",
     {0x35},
     "HL=2000 [2000]=41",
     {{'R', 0x2000, 0x41}, {'R', 0x2000, 0x41}, {'W', 0x2000, 0x40}}},
    {"CallWritesStackThenReadsTarget",
     {0xCD, 0x00, 0x20},
     "SP=8000",
     {{'W', 0x7FFE, 0x03}, {'W', 0x7FFF, 0x01}, {'R', 0x0101, 0x00}, {'R', 0x0102, 0x20}}},
    {"Rst", {0xCF}, "SP=8000", {{'W', 0x7FFE, 0x01}, {'W', 0x7FFF, 0x01}}},
    {"Push", {0xD5}, "DE=1234 SP=8000", {{'W', 0x7FFE, 0x34}, {'W', 0x7FFF, 0x12}}},
    {"Pop", {0xE1}, "SP=8000 [8000]=CD [8001]=AB", {{'R', 0x8000, 0xCD}, {'R', 0x8001, 0xAB}}},
    {"XthlReadsBothThenWrites",
     {0xE3},
     "HL=1234 SP=8000 [8000]=CD [8001]=AB",
     {{'R', 0x8000, 0xCD}, {'R', 0x8001, 0xAB}, {'W', 0x8000, 0x34}, {'W', 0x8001, 0x12}}},
    {"Shld",
     {0x22, 0x00, 0x20},
     "HL=1234",
     {{'R', 0x0101, 0x00}, {'R', 0x0102, 0x20}, {'W', 0x2000, 0x34}, {'W', 0x2001, 0x12}}},
    {"Lhld",
     {0x2A, 0x00, 0x20},
     "[2000]=CD [2001]=AB",
     {{'R', 0x0101, 0x00}, {'R', 0x0102, 0x20}, {'R', 0x2000, 0xCD}, {'R', 0x2001, 0xAB}}},
    {"ShldToCrtParameterThenCommand",
     {0x22, 0x00, 0xD8},
     "HL=8000",
     {{'R', 0x0101, 0x00}, {'R', 0x0102, 0xD8}, {'W', 0xD800, 0x00}, {'W', 0xD801, 0x80}}},
    {"JnzNotTakenReadsNoOperand", {0xC2, 0x00, 0x20}, "Z=1", {}},
    {"UndefinedMakesNoAccess", {0xFD}, "", {}},
    {"MviMReadsOperandThenWrites", {0x36, 0x77}, "HL=2000", {{'R', 0x0101, 0x77}, {'W', 0x2000, 0x77}}},
};

INSTANTIATE_TEST_SUITE_P(Instructions, TraceTest, ::testing::ValuesIn(TraceCases),
                         [](const auto& test) { return std::string(test.param.Name); });

// LHLD from 0xD800 reads the data register and then the status register, in that order: the status
// read clears the improper-command flag that the data read raised.
TEST(BusTrace, WordReadAtCrtIsDataThenStatus) {
    auto m = std::make_unique<TMachine>();
    m->Cpu.PC = 0x0100;
    m->Ram[0x0100] = 0x2A;
    m->Ram[0x0101] = 0x00;
    m->Ram[0x0102] = 0xD8;
    std::vector<TAccess> actual = TraceOne(*m);
    ASSERT_EQ(actual.size(), 5u) << Describe(actual);
    EXPECT_EQ(actual[3].Address, 0xD800);
    EXPECT_EQ(actual[4].Address, 0xD801);
    EXPECT_EQ(m->Cpu.HL, 0x0800); // data 0, then status with the improper-command bit of that data read
    EXPECT_FALSE(m->Crt.ImproperCommand);
}

} // namespace
} // namespace qel::test
