// SPDX-License-Identifier: MIT
// The assembler on source text: a result or errors with line numbers, never a crash. INCLUDE reads from a
// small set of names in memory, one of which includes itself.
#include "tools/asm/assembler.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qel::assembler;
    std::string_view source(reinterpret_cast<const char*>(data), size);
    TAssembleOptions options;
    options.MaxExpandedLines = 1u << 14; // the limit's path, without spending seconds on one input
    options.ReadFile = [](const std::string& path) -> std::optional<std::string> {
        // The shared files of the monitor and the examples, read from the source tree.
        for (const char* shared : {"resources/machine.inc", "examples/screen.inc"}) {
            std::string name = std::string(shared).substr(std::string(shared).find('/') + 1);
            if (path == name || path.ends_with("/" + name)) {
                std::ifstream in(std::string(QEL_SOURCE_DIR) + "/" + shared);
                return std::string(std::istreambuf_iterator<char>(in), {});
            }
        }
        if (path.ends_with("a.inc")) return std::string("X EQU 1\n DB X\n");
        if (path.ends_with("self.inc")) return std::string(" DB 1\n INCLUDE 'self.inc'\n");
        return std::nullopt;
    };
    TAssembly assembly = Assemble(source, "fuzz.asm", options);
    for (const TAsmError& e : assembly.Errors)
        if (e.Cause.empty()) std::abort();
    if (assembly.Ok()) {
        (void)ToRkp(assembly);
        if (auto range = WrittenRange(assembly)) (void)ToBinary(assembly, range->first, 16, 0xFF);
    }
    return 0;
}
