// SPDX-License-Identifier: MIT
// The RKP tape block: the bytes handed to the trap straight (LoadTapeBlock), and the same bytes as a
// file read the way the host reads it (ReadTapeFile). A complete block must land in memory as it says.
#include "fuzz/fuzz_support.h"
#include "machine/memory_map.h"
#include "machine/tape.h"
#include "shell/tape_file.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// One file per fuzzing process, rewritten for each input.
const std::string& TapePath() {
    static const std::string path = [] {
        std::string p = "/tmp/qel-fuzz-tape-" + std::to_string(::getpid()) + ".rkp";
        return p;
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qel;
    std::span<const uint8_t> bytes(data, size);
    static auto m = fuzz::NewMachine(); // one machine, made ready for each input: cheaper than a new one
    m->Ram.fill(0);
    m->Cpu = {};
    m->Cpu.PC = TapeLoadTrapAddress;
    m->TrapServed = false;
    if (LoadTapeBlock(*m, bytes)) {
        // A complete block: first <= last means the data is in memory where the header says.
        uint16_t first = uint16_t(data[0] << 8 | data[1]), last = uint16_t(data[2] << 8 | data[3]);
        if (first <= last && last < DevicePagesStart && size >= 4u + (last - first + 1u) &&
            m->Ram[first] != data[4])
            std::abort();
    }

    FILE* f = std::fopen(TapePath().c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    TTapeFile file = ReadTapeFile(TapePath());
    ::unlink(TapePath().c_str());
    if (file.Error || file.Bytes.size() != std::min(size, MaxTapeFileSize)) std::abort();
    m->Cpu = {};
    m->Cpu.PC = TapeLoadTrapAddress;
    m->TrapServed = false;
    LoadTapeBlock(*m, file.Bytes);
    return 0;
}
