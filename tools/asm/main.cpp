// SPDX-License-Identifier: MIT
// qel-asm: assembles one 8080 source file into a binary image or an RKP game file, with an optional
// listing and symbol file. All outputs are written to temporary files and renamed into place only when
// every one is complete. Exit status (util/command_line.h): 0 done, 1 assembly errors or a file that
// cannot be read or written, 2 wrong usage, 128+N stopped by signal N.
#include "tools/asm/assembler.h"
#include "tools/asm/command_line.h"
#include "util/command_line.h"
#include "util/output_file.h"
#include "util/temporaries.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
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
    "  --help     show this text\n"
    "  --version  show the version\n"
    "  numbers may be decimal, 0x1F or 1FH; each option may be given once. The outputs are written\n"
    "  whole or not at all, and none may name a source file.\n"
    "exit status: 0 done, 1 errors in the source or a file that cannot be read or written,\n"
    "             2 wrong usage (including an image past 0FFFFH), 128+N stopped by signal N\n";

int UsageError(const std::string& message) {
    std::cerr << "qel-asm: " << EscapeControls(message) << "\n" << Usage;
    return qel::ExitUsage;
}

int FileError(const std::string& message) {
    std::cerr << "qel-asm: " << EscapeControls(message) << "\n";
    return qel::ExitFailed;
}

struct TOutput {
    const char* Option;
    std::string Path;
    std::string Bytes;
};

// An output that names an input or another output would destroy what the assembly reads or writes.
std::string Clash(const std::vector<TOutput>& outputs, const std::vector<std::string>& inputs) {
    for (size_t i = 0; i < outputs.size(); ++i) {
        const TOutput& o = outputs[i];
        qel::TOutputTarget target;
        std::string error;
        bool stream = qel::CheckOutput(o.Path, target, error) && target.Kind == qel::TOutputKind::Stream;
        for (const std::string& input : inputs)
            if (qel::SameFile(o.Path, input))
                return std::string(o.Option) + ": " + o.Path + ": is a source file";
        for (size_t j = 0; j < i && !stream; ++j) {
            qel::TOutputTarget other;
            if (qel::SameFile(o.Path, outputs[j].Path) ||
                (qel::CheckOutput(outputs[j].Path, other, error) && other.Target == target.Target))
                return std::string(o.Option) + ": " + o.Path + ": is named by " + outputs[j].Option + " too";
        }
    }
    return {};
}

// Every output goes to a temporary file; only when all are complete are they renamed into place, so a
// failure leaves every old file as it was.
bool WriteAll(std::vector<TOutput>& outputs, std::string& error) {
    std::vector<std::unique_ptr<qel::TOutputFile>> files;
    for (TOutput& o : outputs) {
        files.push_back(std::make_unique<qel::TOutputFile>());
        if (!files.back()->Open(o.Path, error)) return false;
        files.back()->Write(o.Bytes);
    }
    for (auto& file : files)
        if (!file->Complete(error)) return false;
    for (auto& file : files)
        if (!file->Commit(error)) return false;
    return true;
}

int Run(int argc, char** argv) {
    TAsmCommandLine line;
    std::string error;
    if (!ParseAsmCommandLine(std::vector<std::string>(argv + 1, argv + argc), line, error))
        return UsageError(error);
    if (line.Help) {
        std::cout << Usage;
        return qel::ExitDone;
    }
    if (line.Version) {
        std::cout << "qel-asm " << qel::QelVersion() << "\n";
        return qel::ExitDone;
    }
    const std::string &source = line.Source, &output = line.Output, &format = line.Format;
    const std::string &listing = line.Listing, &symbols = line.Symbols;
    const std::optional<unsigned long>&origin = line.Origin, &size = line.Size, &fill = line.Fill;

    // Where the outputs go is checked before any work: a missing folder, a directory, a source named.
    std::vector<TOutput> outputs = {{"-o", output, {}}};
    if (!listing.empty()) outputs.push_back({"--listing", listing, {}});
    if (!symbols.empty()) outputs.push_back({"--symbols", symbols, {}});
    for (const TOutput& o : outputs) {
        qel::TOutputTarget target;
        if (!qel::CheckOutput(o.Path, target, error)) return FileError(std::string(o.Option) + ": " + error);
    }
    if (std::string clash = Clash(outputs, {source}); !clash.empty()) return UsageError(clash);

    TAssembly assembly = AssembleFile(source);
    if (std::string clash = Clash(outputs, assembly.Files); !clash.empty()) return UsageError(clash);
    std::vector<TAsmError> errors = assembly.Errors;
    auto range = WrittenRange(assembly);
    uint16_t first = uint16_t(origin.value_or(range ? range->first : 0));
    size_t length = size.value_or(range && range->second >= first ? range->second - first + 1u : 0u);
    // Without --origin the image starts at the lowest written address, known only now.
    if (format == "bin" && first + length > 0x10000)
        return UsageError(PastTheEndMessage(first, static_cast<unsigned long>(length)));
    if (format == "bin" && errors.empty()) {
        std::vector<TAsmError> outside = CheckImageRange(assembly, first, length);
        errors.insert(errors.end(), outside.begin(), outside.end());
    }
    if (format == "rkp" && errors.empty() && !range)
        errors.push_back({source, 0, "nothing to write: the source emits no bytes"});
    for (const TAsmError& e : errors) std::cerr << FormatError(e) << "\n";

    // With errors only the listing is written: it shows where they are.
    std::vector<TOutput> written;
    if (!listing.empty()) written.push_back({"--listing", listing, assembly.Listing});
    if (errors.empty()) {
        std::vector<uint8_t> bytes = format == "rkp"
                                         ? ToRkp(assembly, uint8_t(fill.value_or(0x00)))
                                         : ToBinary(assembly, first, length, uint8_t(fill.value_or(0xFF)));
        written.push_back({"-o", output, std::string(bytes.begin(), bytes.end())});
        if (!symbols.empty())
            written.push_back({"--symbols", symbols, FormatSymbolFile(assembly.Symbols, source)});
    }
    if (!WriteAll(written, error)) return FileError("cannot write " + error);
    return errors.empty() ? qel::ExitDone : qel::ExitFailed;
}

} // namespace

int main(int argc, char** argv) {
    // What the assembler refuses is reported as an error on its line; this is the last guard, so that
    // nothing (such as memory running out) ends the tool by abort.
    qel::RemoveTemporariesOnSignals();
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "qel-asm: " << e.what() << "\n";
        return 1;
    }
}
