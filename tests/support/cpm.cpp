#include "tests/support/cpm.h"

#include "core/cpu_exec.h"
#include "machine/bus.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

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
        cpu::ExecuteInstructionOn(m);
        ++run.Instructions;
        run.Cycles += uint32_t(m.TotalCycles - lastCycles);
        lastCycles = m.TotalCycles;
    }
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
