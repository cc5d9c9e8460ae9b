// SPDX-License-Identifier: MIT
// qel-asm's command line (arguments split at NUL bytes): parsed or refused with a message; what is taken
// is in range, agrees with the output's name and never names an image past 0FFFFH.
#include "fuzz/fuzz_support.h"
#include "tools/asm/command_line.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qel::assembler;
    TAsmCommandLine line;
    std::string error;
    if (!ParseAsmCommandLine(qel::fuzz::SplitArgs(data, size), line, error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    if (line.Help || line.Version) return 0;
    if (line.Source.empty() || line.Output.empty() ||
        (line.Format != "bin" && line.Format != "rkp" && line.Format != "hex"))
        std::abort();
    // The format agrees with the output's name wherever the name gives one.
    if (std::string named = FormatOfName(line.Output); !named.empty() && named != line.Format) std::abort();
    if ((line.Origin && *line.Origin > 0xFFFF) || (line.Size && *line.Size > 0x10000) ||
        (line.Fill && *line.Fill > 0xFF) || (line.Origin && line.Size && *line.Origin + *line.Size > 0x10000))
        std::abort();
    return 0;
}
