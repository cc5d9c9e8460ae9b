// SPDX-License-Identifier: MIT
// A small CP/M harness for the classic 8080 test programs: the program at 0x0100, BDOS entered by
// CALL 5 (functions 2 and 9 print), a jump to 0 ends the run.
#pragma once

#include "machine/machine.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qel::test {

struct TCpmRun {
    std::string Output;
    uint64_t Cycles = 0;
    uint64_t Instructions = 0;
};

// Loads the program into a machine whose bus decodes as usual. The ROM window is read-only, so the
// stack sits in plain Ram: SP starts at 0xCFFE, and 0x0005: JMP 0xD000, 0xD000: RET.
void LoadCpmProgram(TMachine& m, const std::vector<uint8_t>& program);
// Single-steps the loaded program, printing for BDOS on the host side as PC reaches 0x0005.
TCpmRun RunCpmProgram(TMachine& m);

// Runs the loaded program through RunMachine, the path the window and the headless runner take, in
// budgets of `chunk` cycles: BDOS is a routine in Ram at 0xD000 that appends what functions 2 and 9
// print to a buffer at CpmOutputStart (registers kept), and 0x0000 is a JMP to itself that ends the run.
// Cycles counts the BDOS routine's cycles too and the spin at 0x0000 within the last budget; Instructions
// stays 0.
constexpr uint16_t CpmOutputStart = 0xD100;
constexpr uint16_t CpmOutputEnd = 0xD800;
TCpmRun RunCpmProgramOnMachine(TMachine& m, uint64_t chunk = 1'000'000);

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);
// The folder with the 8080 test programs, from QEL_CPU_TESTS_DIR; empty when it is not there.
std::filesystem::path CpuTestsDir();

} // namespace qel::test
