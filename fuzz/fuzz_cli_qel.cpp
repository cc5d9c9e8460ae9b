// SPDX-License-Identifier: MIT
// qel's command line (arguments split at NUL bytes): parsed or refused with a message; no empty file
// name is ever taken.
#include "fuzz/fuzz_support.h"
#include "hosts/qt/command_line.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qel;
    std::vector<std::string> args = fuzz::SplitArgs(data, size);
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    TCommandLine line;
    std::string error;
    if (!ParseCommandLine(argv, line, error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    if ((line.RomPath && line.RomPath->empty()) || (line.FontPath && line.FontPath->empty())) std::abort();
    return 0;
}
