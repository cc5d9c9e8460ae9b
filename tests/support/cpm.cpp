// SPDX-License-Identifier: MIT
#include "tests/support/cpm.h"

#include "machine/run.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace qel::test {

void LoadCpmProgram(TMachine& m, const std::vector<uint8_t>& program) {
    m.Ram.fill(0);
    std::copy(program.begin(), program.end(), m.Ram.begin() + 0x100);
    m.Ram[0x0005] = 0xC3; // JMP 0xD000
    m.Ram[0x0006] = 0x00;
    m.Ram[0x0007] = 0xD0;
    m.Ram[0xD000] = 0xC9; // RET
    m.Cpu.SP = 0xCFFE;    // a RET from the program goes to 0x0000, as under CP/M
    m.Cpu.PC = 0x0100;
    m.TotalCycles = 0;
}

TCpmRun RunCpmProgram(TMachine& m) {
    TCpmRun run;
    uint32_t lastCycles = m.TotalCycles;
    TCpuState& c = m.Cpu;
    for (;;) {
        uint16_t pc = c.PC;
        if (pc == 0x0000) break;
        if (pc == 0x0005) [[unlikely]] {
            if (c.C == 2) {
                run.Output += char(c.E);
            } else if (c.C == 9) {
                for (uint16_t a = c.DE; m.Ram[a] != '$'; ++a) run.Output += char(m.Ram[a]);
            }
        }
        ExecuteInstruction(m);
        ++run.Instructions;
        run.Cycles += uint32_t(m.TotalCycles - lastCycles);
        lastCycles = m.TotalCycles;
    }
    return run;
}

namespace {

constexpr uint16_t CpmOutputPointer = 0xD0F0;

// BDOS functions 2 (the character in E) and 9 (the string at DE up to '$') append to the buffer at
// the address in CpmOutputPointer; A, the flags, DE and HL are kept.
constexpr uint8_t BdosRoutine[] = {
    0xF5,             // D000 PUSH PSW
    0xE5,             // D001 PUSH H
    0xD5,             // D002 PUSH D
    0x2A, 0xF0, 0xD0, // D003 LHLD CpmOutputPointer
    0x79,             // D006 MOV A,C
    0xFE, 0x02,       // D007 CPI 2
    0xC2, 0x11, 0xD0, // D009 JNZ D011
    0x73,             // D00C MOV M,E
    0x23,             // D00D INX H
    0xC3, 0x22, 0xD0, // D00E JMP D022
    0xFE, 0x09,       // D011 CPI 9
    0xC2, 0x22, 0xD0, // D013 JNZ D022
    0x1A,             // D016 LDAX D
    0xFE, 0x24,       // D017 CPI '$'
    0xCA, 0x22, 0xD0, // D019 JZ D022
    0x77,             // D01C MOV M,A
    0x23,             // D01D INX H
    0x13,             // D01E INX D
    0xC3, 0x16, 0xD0, // D01F JMP D016
    0x22, 0xF0, 0xD0, // D022 SHLD CpmOutputPointer
    0xD1,             // D025 POP D
    0xE1,             // D026 POP H
    0xF1,             // D027 POP PSW
    0xC9,             // D028 RET
};

} // namespace

TCpmRun RunCpmProgramOnMachine(TMachine& m, uint64_t chunk) {
    std::copy(std::begin(BdosRoutine), std::end(BdosRoutine), m.Ram.begin() + 0xD000);
    m.Ram[CpmOutputPointer] = uint8_t(CpmOutputStart);
    m.Ram[CpmOutputPointer + 1] = uint8_t(CpmOutputStart >> 8);
    m.Ram[0x0000] = 0xC3; // JMP 0000
    m.Ram[0x0001] = 0x00;
    m.Ram[0x0002] = 0x00;
    TCpmRun run;
    while (m.Cpu.PC != 0x0000) run.Cycles += RunMachine(m, chunk).Cycles;
    uint16_t end = uint16_t(m.Ram[CpmOutputPointer] | m.Ram[CpmOutputPointer + 1] << 8);
    if (end < CpmOutputStart || end > CpmOutputEnd)
        throw std::runtime_error("BDOS output overran its buffer");
    run.Output.assign(m.Ram.begin() + CpmOutputStart, m.Ram.begin() + end);
    return run;
}

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::filesystem::path CpuTestsDir() {
    const char* dir = std::getenv("QEL_CPU_TESTS_DIR");
    if (dir && std::filesystem::is_directory(dir)) return dir;
    return {};
}

} // namespace qel::test
