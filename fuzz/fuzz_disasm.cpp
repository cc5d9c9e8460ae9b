// SPDX-License-Identifier: MIT
// The disassembler on bytes: every instruction's text assembles back to the same bytes, and the two ways
// of reading (from a span, from an address) agree.
#include "disasm/disasm.h"
#include "tools/asm/assembler.h"

#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qel::assembler;
    std::span<const uint8_t> bytes(data, std::min<size_t>(size, 1024));
    auto read = [&](uint16_t address) -> uint8_t { return address < bytes.size() ? bytes[address] : 0; };
    std::string source;
    size_t pos = 0;
    while (pos < bytes.size()) {
        TDisassembled d = Disassemble(bytes.subspan(pos));
        if (d.Length < 1 || d.Length > 3 || d.Text.empty()) std::abort();
        if (pos + size_t(InstructionLength(bytes[pos])) <= bytes.size() &&
            Disassemble(uint16_t(pos), read).Text != d.Text)
            std::abort();
        source += " " + d.Text + "\n";
        pos += size_t(d.Length);
    }
    TAssembly assembly = Assemble(source, "disasm.asm");
    if (!assembly.Ok()) std::abort();
    if (!std::equal(bytes.begin(), bytes.end(), assembly.Memory.begin())) std::abort();
    return 0;
}
