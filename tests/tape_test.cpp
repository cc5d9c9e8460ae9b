// The tape-load trap: RKP files of every shape, failures with their messages, and what stays in effect.
#include "core/cpu.h"
#include "core/tape.h"
#include "tests/support/cpu_fixture.h"
#include "tests/support/fake_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace qel::test {
namespace {

namespace fs = std::filesystem;

fs::path WriteTempFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    fs::path path = fs::temp_directory_path() / ("qel-tape-" + std::to_string(::getpid()) + "-" + name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

std::vector<uint8_t> Rkp(uint16_t first, uint16_t last, const std::vector<uint8_t>& data, uint16_t checksum) {
    std::vector<uint8_t> f;
    for (uint8_t b : {uint8_t(first >> 8), uint8_t(first), uint8_t(last >> 8), uint8_t(last)}) f.push_back(b);
    for (uint8_t b : data) f.push_back(b);
    for (uint8_t b : {uint8_t(0x5A), uint8_t(0xA5), uint8_t(checksum >> 8), uint8_t(checksum)})
        f.push_back(b);
    return f;
}

struct TTapeCase {
    const char* Name;
    std::vector<uint8_t> File; // empty: cancel
    const char* Error;         // nullptr: loads
    const char* Expected;      // registers, memory, PC afterwards
};

class TapeTest : public ::testing::TestWithParam<TTapeCase> {};

TEST_P(TapeTest, LoadsAsTheFileSays) {
    const TTapeCase& c = GetParam();
    TFakeHost host;
    auto m = std::make_unique<TMachine>(&host);
    ApplyState(*m, "PC=FB6F A=77 SP=1234 HL=1111 DE=2222 BC=3333 [0003]=99");
    if (!c.File.empty()) host.Tapes.push_back(WriteTempFile(c.Name, c.File).string());
    uint32_t cycles = 0;
    if (c.Error) {
        try {
            ExecuteInstruction(*m);
            ADD_FAILURE() << "no error";
        } catch (const TInOutError& e) { EXPECT_STREQ(e.what(), c.Error); }
    } else {
        ExecuteInstruction(*m);
        cycles = m->TotalCycles;
    }
    EXPECT_EQ(CheckState(*m, c.Expected, cycles), "");
    EXPECT_EQ(host.TimerOff, 1);
    EXPECT_EQ(host.TimerOn, 1);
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
                         [](const auto& info) { return std::string(info.param.Name); });

class TapeFailureTest : public ::testing::Test {
  protected:
    TFakeHost Host;
    std::unique_ptr<TMachine> M = std::make_unique<TMachine>(&Host);
    std::string RunTrap(const std::string& file) {
        M->Cpu.PC = 0xFB6F;
        M->Cpu.HL = 0x1234;
        Host.Tapes.push_back(file);
        try {
            ExecuteInstruction(*M);
        } catch (const TInOutError& e) {
            EXPECT_EQ(M->Cpu.PC, 0xFB6F);
            EXPECT_EQ(M->Cpu.HL, 0); // cleared before the file was opened
            return e.what();
        }
        return "loaded";
    }
};

TEST_F(TapeFailureTest, MissingFileDirectoryAndUnreadableFile) {
    EXPECT_EQ(RunTrap("/nonexistent/qel/game.rkp"), "File not found");
    EXPECT_EQ(RunTrap(fs::temp_directory_path().string()), "File access denied");
    fs::path locked = WriteTempFile("locked.rkp", Rkp(0x100, 0x100, {1}, 1));
    fs::permissions(locked, fs::perms::none);
    if (::geteuid() != 0) { // root reads it anyway
        EXPECT_EQ(RunTrap(locked.string()), "File access denied");
    }
    fs::permissions(locked, fs::perms::owner_read); // read-only loads like any other
    EXPECT_EQ(RunTrap(locked.string()), "loaded");
}

TEST_F(TapeFailureTest, FullAddressSpaceGoesThroughTheBus) {
    std::vector<uint8_t> data(65536);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 13 + 1);
    EXPECT_EQ(RunTrap(WriteTempFile("full.rkp", Rkp(0x0000, 0xFFFF, data, 0x1234)).string()), "loaded");
    EXPECT_EQ(M->Cpu.HL, 0x0000);
    EXPECT_EQ(M->Cpu.DE, 0xFFFF);
    EXPECT_EQ(M->Cpu.BC, 0x1234);
    EXPECT_EQ(M->Ram[0x1000], data[0x1000]);
    EXPECT_EQ(M->Ram[0xF000], data[0xF000]);              // stored below the ROM window
    EXPECT_EQ(M->Ram[0xF800], 0);                         // dropped
    EXPECT_EQ(M->Keyboard.KeyColumnSelect, data[0xD9FC]); // the last write to a port A address
}

TEST_F(TapeFailureTest, BlockOverTheCrtPageReachesItsRegistersInOrder) {
    // 0xD800 gets a parameter with no command yet (improper), then 0xD801 the Reset command.
    EXPECT_EQ(RunTrap(WriteTempFile("crt.rkp", Rkp(0xD800, 0xD801, {0x4D, 0x00}, 0)).string()), "loaded");
    EXPECT_EQ(M->Crt.CrtCommand, 0x00);
    EXPECT_TRUE(M->Crt.ImproperCommand);
    EXPECT_EQ(M->Ram[0xD800], 0x4D);
}

} // namespace
} // namespace qel::test
