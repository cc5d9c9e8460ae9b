// SPDX-License-Identifier: MIT
// qel-asm: assembles one 8080 source file into a binary image or an RKP game file, with an optional
// listing and symbol file. Exit status: 0 done, 1 assembly errors or a file that cannot be read or
// written, 2 wrong usage.
#include "qel_version.h"
#include "tools/asm/assembler.h"
#include "tools/asm/command_line.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace qel::assembler;

constexpr const char* Usage =
    "usage: qel-asm SOURCE -o OUT [--format bin|rkp] [--origin ADDR] [--size N] [--fill BYTE]\n"
    "               [--listing FILE] [--symbols FILE]\n"
    "       qel-asm --help | --version\n"
    "  --format   bin (default): the bytes from --origin for --size bytes, gaps set to --fill;\n"
    "             rkp: an RKP game file of the block from the lowest to the highest written address\n"
    "  --origin   first address of the binary image (default: the lowest written address)\n"
    "  --size     size of the binary image (default: up to the highest written address); the\n"
    "             image must end by 0FFFFH\n"
    "  --fill     byte for unwritten addresses (default 0xFF for bin, 0x00 for rkp)\n"
    "  --listing  write the listing: addresses, bytes and source lines, then the symbols\n"
    "  --symbols  write the labels and EQUs whose value is an address (0..0FFFFH), one a line as\n"
    "             NAME HEXADDR (four hex digits), sorted by address and then name; ';' or '#'\n"
    "             starts a comment. GAME.sym beside GAME.rkp goes with that game.\n"
    "  numbers may be decimal, 0x1F or 1FH\n"
    "exit status: 0 done, 1 errors in the source or a file that cannot be read or written,\n"
    "             2 wrong usage (including an image past 0FFFFH)\n";

int UsageError(const std::string& message) {
    std::cerr << "qel-asm: " << message << "\n" << Usage;
    return 2;
}

bool WriteFile(const std::string& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), std::streamsize(size));
    out.close();
    return bool(out);
}

int Run(int argc, char** argv) {
    TAsmCommandLine line;
    std::string error;
    if (!ParseAsmCommandLine(std::vector<std::string>(argv + 1, argv + argc), line, error))
        return UsageError(error);
    if (line.Help) {
        std::cout << Usage;
        return 0;
    }
    if (line.Version) {
        std::cout << "qel-asm " << QEL_VERSION << "\n";
        return 0;
    }
    const std::string &source = line.Source, &output = line.Output, &format = line.Format;
    const std::string &listing = line.Listing, &symbols = line.Symbols;
    const std::optional<unsigned long>&origin = line.Origin, &size = line.Size, &fill = line.Fill;

    TAssembly assembly = AssembleFile(source);
    std::vector<TAsmError> errors = assembly.Errors;
    auto range = WrittenRange(assembly);
    uint16_t first = uint16_t(origin.value_or(range ? range->first : 0));
    size_t length = size.value_or(range && range->second >= first ? range->second - first + 1u : 0u);
    // Without --origin the image starts at the lowest written address, known only now.
    if (format == "bin" && first + length > 0x10000) return UsageError(PastTheEndMessage(first, length));
    if (format == "bin" && errors.empty()) {
        std::vector<TAsmError> outside = CheckImageRange(assembly, first, length);
        errors.insert(errors.end(), outside.begin(), outside.end());
    }
    if (format == "rkp" && errors.empty() && !range)
        errors.push_back({source, 0, "nothing to write: the source emits no bytes"});

    if (!listing.empty() && !WriteFile(listing, assembly.Listing.data(), assembly.Listing.size())) {
        std::cerr << "qel-asm: cannot write " << listing << "\n";
        return 1;
    }
    for (const TAsmError& e : errors) std::cerr << FormatError(e) << "\n";
    if (!errors.empty()) return 1;

    std::vector<uint8_t> bytes = format == "rkp"
                                     ? ToRkp(assembly, uint8_t(fill.value_or(0x00)))
                                     : ToBinary(assembly, first, length, uint8_t(fill.value_or(0xFF)));
    if (!WriteFile(output, bytes.data(), bytes.size())) {
        std::cerr << "qel-asm: cannot write " << output << "\n";
        return 1;
    }
    if (!symbols.empty()) {
        std::string text = FormatSymbolFile(assembly.Symbols, source);
        if (!WriteFile(symbols, text.data(), text.size())) {
            std::cerr << "qel-asm: cannot write " << symbols << "\n";
            return 1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // What the assembler refuses is reported as an error on its line; this is the last guard, so that
    // nothing (such as memory running out) ends the tool by abort.
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "qel-asm: " << e.what() << "\n";
        return 1;
    }
}
