// SPDX-License-Identifier: MIT
// The assembler's speed: the monitor ROM's source, a program of 45 000 generated lines, and 20 000 calls
// of a macro, each assembled a few times; reports milliseconds per assembly by the process's CPU time.
#include "tools/asm/assembler.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The best of a few runs, in milliseconds; fails the benchmark when the source has errors.
template <typename F> double BestMs(int runs, F assemble) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        double start = CpuSeconds();
        qel::assembler::TAssembly a = assemble();
        best = std::min(best, (CpuSeconds() - start) * 1e3);
        if (!a.Ok()) {
            std::fprintf(stderr, "%s\n", qel::assembler::FormatError(a.Errors[0]).c_str());
            std::exit(1);
        }
    }
    return best;
}

// Instructions, labels, EQUs of expressions and comments, 1 500 000 bytes of text.
std::string GeneratedSource() {
    const char* forms[] = {" MOV A,B", " MVI C,12H", " LXI H,L%d", " CALL L%d", " JNZ L%d",
                           " ADD M",   " DB 1,'A'",  " DW L%d+2",  " INX H",    " CPI 'A'"};
    std::string text = " ORG 0\n";
    char line[128], operand[64];
    unsigned lcg = 1;
    for (int i = 0; i < 15000; ++i) {
        lcg = lcg * 1103515245u + 12345u;
        std::snprintf(operand, sizeof operand, forms[(lcg >> 16) % 10], int((lcg >> 8) % 15000));
        std::snprintf(line, sizeof line, "L%d: %s ; a comment\nC%d EQU %d*2+L%d\n; a comment line\n", i,
                      operand + 1, i, i % 100, i);
        text += line;
    }
    return text;
}

std::string MacroSource() {
    std::string text = " ORG 0\nPUT MACRO R,V\n LOCAL X\nX: MVI R,V\n IF V GT 7\n INR R\n ENDIF\n ENDM\n";
    for (int i = 0; i < 20000; ++i) text += " PUT A," + std::to_string(i % 16) + "\n";
    return text;
}

} // namespace

int main() {
    using namespace qel::assembler;
    std::string rom = std::string(QEL_SOURCE_DIR) + "/resources/monitor.asm";
    double romMs = BestMs(20, [&] { return AssembleFile(rom); });
    std::string generated = GeneratedSource(), macros = MacroSource();
    double generatedMs = BestMs(3, [&] { return Assemble(generated, "generated.asm"); });
    double macroMs = BestMs(3, [&] { return Assemble(macros, "macros.asm"); });
    std::printf("45 000 generated lines: %.1f ms\n", generatedMs);
    std::printf("20 000 macro calls: %.1f ms\n", macroMs);
    std::printf("monitor ROM assembly ms: %.2f\n", romMs);
    return 0;
}
