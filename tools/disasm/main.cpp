// SPDX-License-Identifier: MIT
// qel-disasm: turns an RKP game file or a binary image back into source for qel-asm, with the names of a
// symbol file. Exit status (util/command_line.h): 0 done, 1 a file that cannot be read or written,
// 2 wrong usage, 128+N stopped by signal N.
#include "disasm/symbols.h"
#include "tools/disasm/source.h"
#include "util/command_line.h"
#include "util/file_read.h"
#include "util/output_file.h"
#include "util/temporaries.h"

#include <cctype>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace qel::assembler;

// Turns one input file into assembler source, in steps that Run orders so that arguments are
// judged before any file is read. ReadImage fills a TImage with bytes and their first address, a
// symbol file may add names, DisassembleToSource builds the whole text in memory, and WriteSource
// opens the output only after that. Failures travel as exit statuses: UsageError and FileError
// print the message and return the status, so a caller reports and leaves in a single return.
constexpr const char* Usage =
    "usage: qel-disasm INPUT [-o OUT] [--org ADDR] [--entry ADDR]... [--symbols FILE]\n"
    "       qel-disasm --help | --version\n"
    "  INPUT      an RKP game file (named .rkp) or a binary image (any other name)\n"
    "  -o         write the source here (default: the standard output)\n"
    "  --org      the address of a binary image's first byte (default 0; an RKP file names its own)\n"
    "  --entry    an address where code starts besides the first (may be given more than once)\n"
    "  --symbols  the names of addresses: a symbol file as qel-asm --symbols writes it (default:\n"
    "             GAME.sym beside GAME.rkp, when there is one); names marked EQU are not used\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "  The code reached from the first address and the entries, through jumps, calls and RSTs,\n"
    "  becomes instructions, every other byte DB; qel-asm assembles the source to the same bytes.\n"
    "  ADDR may be decimal, 0x1F or 1FH.\n"
    "exit status: 0 done, 1 a file that cannot be read or written, 2 wrong usage,\n"
    "             128+N stopped by signal N\n";

// --entry alone sets the third field, and it alone is read with All in Run; the others are read
// with Get.
constexpr qel::TOptionSpec Options[] = {
    {"-o", "OUT", false, true},
    {"--org", "ADDR"},
    {"--entry", "ADDR", true},
    {"--symbols", "FILE", false, true},
};

int UsageError(const std::string& message) {
    std::cerr << "qel-disasm: " << message << "\nTry 'qel-disasm --help' for more information.\n";
    return qel::ExitUsage;
}

int FileError(const std::string& message) {
    std::cerr << "qel-disasm: " << message << "\n";
    return qel::ExitFailed;
}

// Decimal, 0x1F or 1FH, at most 0FFFFH.
std::optional<uint16_t> ParseAddress(std::string text) {
    // The 0x prefix is tested before the H suffix, so 0x1F and 1FH both leave "1F" (31), while
    // 0x1FH keeps its H and is refused below. A bare "0x" or "H" stays decimal and is refused too.
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.erase(0, 2);
    } else if (text.size() > 1 && (text.back() == 'h' || text.back() == 'H')) {
        base = 16;
        text.pop_back();
    }
    // Six digits are at most FFFFFF, which fits an unsigned long, so std::stoul cannot throw for
    // range. Leading zeros count towards the six.
    if (text.empty() || text.size() > 6) return std::nullopt;
    // std::stoul alone would skip leading blanks, take a sign and stop quietly at the first bad
    // character, reading "12z" as 12.
    for (char c : text)
        if (!(base == 16 ? std::isxdigit(static_cast<unsigned char>(c))
                         : std::isdigit(static_cast<unsigned char>(c))))
            return std::nullopt;
    unsigned long v = std::stoul(text, nullptr, base);
    if (v > 0xFFFF) return std::nullopt;
    return uint16_t(v);
}

bool IsRkpName(const std::string& path) {
    // The comparison ignores case, so GAME.RKP counts; a file named just ".rkp" has no extension
    // and is taken as a binary image.
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".rkp";
}

// The image of the input: an RKP file's block, or a binary's bytes from --org.
int ReadImage(const std::string& input, bool rkp, std::optional<uint16_t> org, TImage& image) {
    // An RKP file has four address bytes before its block, so a full 64 KB block needs 65540
    // bytes; the limit of 65544 leaves room for four more after it.
    qel::TFileData file = qel::ReadFileBounded(input, 0x10000 + 8);
    if (!file.Ok())
        return FileError("cannot open " + input + ": " + (file.TooLarge ? "larger than 64 KB" : file.Reason));
    if (rkp) {
        std::string error;
        std::optional<TImage> read = ImageFromRkp(file.Bytes(), error);
        if (!read) return FileError(input + ": " + error);
        image = std::move(*read);
        return qel::ExitDone;
    }
    image.Origin = org.value_or(0);
    image.Bytes.assign(file.Data.begin(), file.Data.end());
    // The sum is a size_t and does not wrap at 16 bits: 256 bytes from 0FF00H give exactly 10000H
    // and pass, 257 do not.
    if (image.Origin + image.Bytes.size() > 0x10000)
        return UsageError(input + ": " + std::to_string(image.Bytes.size()) +
                          " bytes from --org run past 0FFFFH");
    return qel::ExitDone;
}

// Writes the source to the standard output, or whole or not at all to the file.
int WriteSource(const std::string& output, const std::string& text) {
    std::string error;
    if (output.empty()) {
        std::cout << text;
        // Flushing here brings out a write error, such as a full disk, while it can still change
        // the exit status.
        return std::cout.flush() ? qel::ExitDone : FileError("cannot write the standard output");
    }
    qel::TOutputFile out;
    if (!out.Open(output, error)) return FileError("cannot write " + error);
    out.Write(text);
    // Commit runs only when Complete has succeeded; on failure either one leaves its reason in
    // error.
    if (!out.Complete(error) || !out.Commit(error)) return FileError("cannot write " + error);
    return qel::ExitDone;
}

int Run(int argc, char** argv) {
    qel::TArgs args;
    std::string error;
    if (!qel::ParseArgs(std::vector<std::string>(argv + 1, argv + argc), Options, args, error))
        return UsageError(error);
    // Help and version are answered before the operand count is checked, so neither needs an
    // INPUT.
    if (args.Help) {
        std::cout << Usage;
        return qel::ExitDone;
    }
    if (args.Version) {
        std::cout << "qel-disasm " << qel::QelVersion() << "\n";
        return qel::ExitDone;
    }
    if (args.Operands.size() != 1)
        return UsageError(args.Operands.empty() ? "INPUT: no input file"
                                                : args.Operands[1] + ": more than one input file");
    const std::string input = args.Operands[0];
    if (input.empty()) return UsageError(qel::ExpectedError("INPUT", "a file name", ""));
    bool rkp = IsRkpName(input);
    TDisasmOptions options;
    options.Title = std::filesystem::path(input).filename().string();
    std::optional<uint16_t> org;
    // The value is parsed before the RKP test, so a malformed address is reported as such for
    // either kind of input.
    if (const std::string* v = args.Get("--org")) {
        org = ParseAddress(*v);
        if (!org) return UsageError(qel::ExpectedError("--org", "an address from 0 to 0FFFFH", *v));
        if (rkp) return UsageError("--org: an RKP file names its own first address");
    }
    // Entries are not compared with the image here; Analyse drops an address that lies outside it.
    for (const std::string& v : args.All("--entry")) {
        std::optional<uint16_t> e = ParseAddress(v);
        if (!e) return UsageError(qel::ExpectedError("--entry", "an address from 0 to 0FFFFH", v));
        options.Entries.push_back(*e);
    }
    std::string output = args.Get("-o") ? *args.Get("-o") : "";
    if (!output.empty() && (qel::SameFile(output, input) ||
                            (args.Get("--symbols") && qel::SameFile(output, *args.Get("--symbols")))))
        return UsageError("-o: " + output + ": is an input");

    TImage image;
    if (int status = ReadImage(input, rkp, org, image); status != qel::ExitDone) return status;
    std::string symbols = args.Get("--symbols") ? *args.Get("--symbols") : "";
    std::error_code ec;
    // With ec, exists returns false on an error instead of throwing, and the run goes on without
    // names. Once the default file is found it is treated like a named one: failing to load it
    // ends the run.
    if (symbols.empty() && rkp && std::filesystem::exists(SymbolFileFor(input), ec))
        symbols = SymbolFileFor(input);
    if (!symbols.empty()) {
        TSymbolTable table;
        TNameSet constants;
        if (!LoadSymbolFile(symbols, table, error, &constants)) return FileError(error);
        options.Names = NamesByAddress(table, &constants);
    }
    return WriteSource(output, DisassembleToSource(image, options));
}

} // namespace

int main(int argc, char** argv) {
    // Set up before Run, which is where the output file gets opened.
    qel::RemoveTemporariesOnSignals();
    // Catching here also unwinds Run, so its local objects are destroyed; an uncaught exception
    // would end in std::terminate, with no promise of that.
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "qel-disasm: " << e.what() << "\n";
        return 1;
    }
}
