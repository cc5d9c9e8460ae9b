// SPDX-License-Identifier: MIT
// The processor alone, over a flat 64 KB bus of its own: the classic CP/M test programs print what they
// should, and the INTE pin reaches a bus that listens to it. Built against the processor library only.
#include "core/cpu_exec.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

struct TFlatBus {
    qel::TCpuState Cpu;
    uint32_t TotalCycles = 0;
    std::array<uint8_t, 65536> Memory{};
    std::vector<std::pair<uint32_t, uint8_t>> InteChanges;
};

uint8_t ReadMemory(TFlatBus& bus, uint16_t a) { return bus.Memory[a]; }
void WriteMemory(TFlatBus& bus, uint16_t a, uint8_t v) { bus.Memory[a] = v; }
void OnInteChange(TFlatBus& bus, uint8_t level) { bus.InteChanges.push_back({bus.TotalCycles, level}); }

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs a CP/M program at 0x0100 with BDOS functions 2 and 9 at 0x0005; a jump to 0 ends it.
std::string RunCpm(const std::vector<uint8_t>& program, uint64_t& cycles) {
    auto bus = std::make_unique<TFlatBus>();
    std::copy(program.begin(), program.end(), bus->Memory.begin() + 0x100);
    bus->Memory[5] = 0xC9; // RET
    bus->Cpu.SP = 0xF000;
    bus->Cpu.PC = 0x0100;
    std::string out;
    cycles = 0;
    while (bus->Cpu.PC != 0) {
        qel::TCpuState& c = bus->Cpu;
        if (c.PC == 5 && c.C == 2) out += char(c.E);
        if (c.PC == 5 && c.C == 9)
            for (uint16_t a = c.DE; bus->Memory[a] != '$'; ++a) out += char(bus->Memory[a]);
        uint32_t before = bus->TotalCycles;
        qel::cpu::ExecuteInstructionOn(*bus);
        cycles += uint32_t(bus->TotalCycles - before);
    }
    return out;
}

TEST(CpuCore, RunsTheClassicTestProgramsOnItsOwnBus) {
    const char* dir = std::getenv("QEL_CPU_TESTS_DIR");
    if (!dir || !std::filesystem::is_directory(dir))
        GTEST_SKIP() << "QEL_CPU_TESTS_DIR is not set to the folder of the 8080 test programs";
    for (const char* name : {"TST8080", "8080PRE"}) {
        std::filesystem::path base(dir);
        std::vector<uint8_t> expected = ReadBytes(base / "expected" / (std::string(name) + ".txt"));
        uint64_t cycles = 0;
        std::string out = RunCpm(ReadBytes(base / (std::string(name) + ".COM")), cycles);
        EXPECT_EQ(out, std::string(expected.begin(), expected.end())) << name;
    }
}

TEST(CpuCore, ReportsInteChangesOnlyWhenTheLevelChanges) {
    auto bus = std::make_unique<TFlatBus>();
    const uint8_t code[] = {0xFB, 0xFB, 0xF3, 0xF3, 0xFB}; // EI EI DI DI EI
    std::copy(std::begin(code), std::end(code), bus->Memory.begin());
    for (int i = 0; i < 5; ++i) qel::cpu::ExecuteInstructionOn(*bus);
    using TChange = std::pair<uint32_t, uint8_t>;
    EXPECT_EQ(bus->InteChanges, (std::vector<TChange>{{0, 1}, {8, 0}, {16, 1}}));
    EXPECT_EQ(bus->Cpu.INTE, 1);
}

} // namespace
