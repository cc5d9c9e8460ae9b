// SPDX-License-Identifier: MIT
// The tape-load trap: RKP files of every shape, failures with their messages, and what stays in effect.
// The machine stops at the trap; the shell chooses and reads the file and hands the bytes over.
#include "machine/run.h"
#include "machine/tape.h"
#include "shell/pacing.h"
#include "shell/tape_file.h"
#include "tests/support/cpu_fixture.h"
#include "tests/support/fake_host.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>

namespace qel::test {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Rkp(uint16_t first, uint16_t last, const std::vector<uint8_t>& data, uint16_t checksum) {
    std::vector<uint8_t> f;
    for (uint8_t b : {uint8_t(first >> 8), uint8_t(first), uint8_t(last >> 8), uint8_t(last)}) f.push_back(b);
    for (uint8_t b : data) f.push_back(b);
    for (uint8_t b : {uint8_t(0x5A), uint8_t(0xA5), uint8_t(checksum >> 8), uint8_t(checksum)})
        f.push_back(b);
    return f;
}

// A machine stopped at the trap, answered by the shell the way a tick answers it.
class TapeTrap {
  public:
    TTempDir Temp;
    TFakeHost Host;
    TPacing Pacing;
    std::unique_ptr<TMachine> M = std::make_unique<TMachine>();

    // Runs into the trap, serves it with this file (nullopt: the user cancels), then runs one instruction
    // more. Returns the error message, or "loaded".
    std::string Serve(std::optional<std::string> file) {
        M->Cpu.PC = TapeLoadTrapAddress;
        EXPECT_EQ(RunMachine(*M, 0).Reason, TStopReason::TapeLoad);
        Host.Tapes.push_back(file);
        if (std::optional<std::string> error = ServeTapeLoad(*M, Pacing, Host)) {
            EXPECT_EQ(M->Cpu.PC, TapeLoadTrapAddress);
            EXPECT_EQ(RunMachine(*M, 0).Reason, TStopReason::TapeLoad); // offered again
            return *error;
        }
        EXPECT_EQ(RunMachine(*M, 0).Reason, TStopReason::BudgetSpent);
        return "loaded";
    }
};

struct TTapeCase {
    const char* Name;
    std::vector<uint8_t> File; // empty: cancel
    const char* Error;         // nullptr: loads
    const char* Expected;      // registers, memory, PC afterwards
};

class TapeTest : public ::testing::TestWithParam<TTapeCase> {};

TEST_P(TapeTest, LoadsAsTheFileSays) {
    const TTapeCase& c = GetParam();
    TapeTrap trap;
    ApplyState(*trap.M, "A=77 SP=1234 HL=1111 DE=2222 BC=3333 [0003]=99");
    std::optional<std::string> file;
    if (!c.File.empty()) file = trap.Temp.Write(c.Name, c.File).string();
    EXPECT_EQ(trap.Serve(file), c.Error ? *file + ": " + c.Error : "loaded");
    EXPECT_EQ(CheckState(*trap.M, c.Expected, trap.M->TotalCycles), "");
    EXPECT_EQ(trap.Host.TimerOff, 1);
    EXPECT_EQ(trap.Host.TimerOn, 1);
}

const TTapeCase TapeCases[] = {
    {"Normal", Rkp(0x0000, 0x0002, {0x11, 0x22, 0x33}, 0xABCD), nullptr,
     "HL=0000 DE=0002 BC=ABCD [0000]=11 [0001]=22 [0002]=33 [0003]=99 A=77 SP=1234 PC=FB70 cycles=4"},
    {"LastBelowFirst",
     {0x20, 0x00, 0x1F, 0xFF, 0x01, 0x02, 0xAB, 0xCD},
     nullptr,
     "HL=2000 DE=1FFF BC=ABCD [0003]=99 PC=FB70"},
    {"OneByte", Rkp(0x0003, 0x0003, {0x44}, 0x0044), nullptr, "HL=0003 DE=0003 BC=0044 [0003]=44"},
    {"Cancel", {}, nullptr, "HL=0000 DE=0000 BC=0000 [0003]=99 A=77 PC=FB70 cycles=4"},
    {"OneByteShort",
     {0x00, 0x00, 0x00, 0x01, 0x11, 0x22, 0x00, 0x00, 0xAB},
     "Read beyond end of file",
     "HL=0000 DE=0001 B=AB C=00 [0000]=11 [0001]=22 PC=FB6F TotalCycles=0"},
    {"EndsInTheBlock",
     {0x00, 0x00, 0x00, 0x05, 0x11},
     "Read beyond end of file",
     "HL=0000 DE=0005 BC=0000 [0000]=11 [0001]=00 PC=FB6F"},
    {"EmptyFile", {0x00}, "Read beyond end of file", "HL=0000 DE=0000 BC=0000 PC=FB6F"},
};

INSTANTIATE_TEST_SUITE_P(Files, TapeTest, ::testing::ValuesIn(TapeCases),
                         [](const auto& test) { return std::string(test.param.Name); });

// What the file name cannot give: the registers are cleared all the same and the trap stays unanswered.
// A FIFO is refused at once rather than waited on. Each message names the file and the reason.
TEST(TapeFailureTest, MissingFileDirectoryFifoAndNotAFolder) {
    TapeTrap trap;
    fs::path file = trap.Temp.Write("game.rkp", Rkp(0x100, 0x100, {1}, 1));
    fs::path fifo = trap.Temp / "fifo.rkp";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::pair<std::string, std::string> cases[] = {
        {"/nonexistent/qel/game.rkp", "/nonexistent/qel/game.rkp: File not found"},
        {(file / "inside.rkp").string(), (file / "inside.rkp").string() + ": File not found"},
        {"", "\"\": File not found"},
        {trap.Temp.Path().string(), trap.Temp.Path().string() + ": File access denied (is a directory)"},
        {fifo.string(), fifo.string() + ": File access denied (is a FIFO)"},
        {file.string(), "loaded"},
    };
    for (const auto& [name, message] : cases) {
        trap.M->Cpu.HL = 0x1234;
        EXPECT_EQ(trap.Serve(name), message) << name;
        if (message != "loaded") { EXPECT_EQ(trap.M->Cpu.HL, 0) << name; }
    }
}

TEST(TapeFailureTest, ReadsAtMostTheLongestBlock) {
    TTempDir temp;
    std::vector<uint8_t> big(MaxTapeFileSize + 1000, 0x11);
    EXPECT_EQ(ReadTapeFile(temp.Write("big.rkp", big).string()).Bytes.size(), MaxTapeFileSize);
}

TEST(TapeFailureTest, FullAddressSpaceGoesThroughTheBus) {
    TapeTrap trap;
    std::vector<uint8_t> data(65536);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 13 + 1);
    EXPECT_EQ(trap.Serve(trap.Temp.Write("full.rkp", Rkp(0x0000, 0xFFFF, data, 0x1234)).string()), "loaded");
    TMachine& m = *trap.M;
    EXPECT_EQ(m.Cpu.HL, 0x0000);
    EXPECT_EQ(m.Cpu.DE, 0xFFFF);
    EXPECT_EQ(m.Cpu.BC, 0x1234);
    EXPECT_EQ(m.Ram[0x1000], data[0x1000]);
    EXPECT_EQ(m.Ram[0xF000], data[0xF000]);              // stored below the ROM window
    EXPECT_EQ(m.Ram[0xF800], 0);                         // dropped
    EXPECT_EQ(m.Keyboard.KeyColumnSelect, data[0xD9FC]); // the last write to a port A address
}

TEST(TapeFailureTest, BlockOverTheCrtPageReachesItsRegistersInOrder) {
    // 0xD800 gets a parameter with no command yet (improper), then 0xD801 the Reset command.
    TapeTrap trap;
    EXPECT_EQ(trap.Serve(trap.Temp.Write("crt.rkp", Rkp(0xD800, 0xD801, {0x4D, 0x00}, 0)).string()),
              "loaded");
    EXPECT_EQ(trap.M->Crt.CrtCommand, 0x00);
    EXPECT_TRUE(trap.M->Crt.ImproperCommand);
    EXPECT_EQ(trap.M->Ram[0xD800], 0x4D);
}

} // namespace
} // namespace qel::test
