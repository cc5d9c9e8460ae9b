// Runs the 8080 instruction exerciser on the machine's bus and reports the emulated clock rate.
#include "tests/support/cpm.h"

#include <chrono>
#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    std::filesystem::path dir = argc > 1 ? argv[1] : QEL_CPU_TESTS_DIR;
    std::vector<uint8_t> program = qel::test::ReadFileBytes(dir / "8080EXM.COM");
    if (program.empty()) {
        std::fprintf(stderr, "bench-cpu: cannot read %s\n", (dir / "8080EXM.COM").c_str());
        return 2;
    }
    auto m = std::make_unique<qel::TMachine>();
    qel::test::LoadCpmProgram(*m, program);
    auto start = std::chrono::steady_clock::now();
    qel::test::TCpmRun run = qel::test::RunCpmProgram(*m);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fwrite(run.Output.data(), 1, run.Output.size(), stdout);
    std::printf("\ninstructions: %llu\ncycles: %llu\nseconds: %.3f\nemulated MHz: %.1f\n",
                (unsigned long long)run.Instructions, (unsigned long long)run.Cycles, seconds,
                double(run.Cycles) / seconds / 1e6);
    return 0;
}
