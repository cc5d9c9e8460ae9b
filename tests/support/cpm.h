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
TCpmRun RunCpmProgram(TMachine& m);

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);
// The folder with the 8080 test programs, from QEL_CPU_TESTS_DIR; empty when it is not there.
std::filesystem::path CpuTestsDir();

} // namespace qel::test
