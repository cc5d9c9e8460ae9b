// SPDX-License-Identifier: MIT
// qel-asm: assembles one 8080 source file into a binary image or an RKP game file, with an optional
// listing and symbol file. All outputs are written to temporary files and renamed into place only when
// every one is complete. Exit status (util/command_line.h): 0 done, 1 assembly errors or a file that
// cannot be read or written, 2 wrong usage, 128+N stopped by signal N.
#include "tools/asm/assembler.h"
#include "tools/asm/command_line.h"
#include "util/command_line.h"
#include "util/file_read.h"
#include "util/output_file.h"
#include "util/temporaries.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace qel::assembler;

constexpr const char* Usage =
    "usage: qel-asm SOURCE [-o OUT] [--format rkp|hex|bin] [-I DIR]... [--origin ADDR] [--size N]\n"
    "               [--fill BYTE] [--listing FILE] [--symbols FILE] [--map FILE]\n"
    "       qel-asm --help | --version\n"
    "  -o         the output (default: SOURCE with its extension replaced by .rkp); its extension\n"
    "             gives the format: .rkp an RKP game file, .hex Intel HEX, .bin or .com the bytes\n"
    "  --format   rkp: an RKP game file of the block from the lowest to the highest written address;\n"
    "             hex: Intel HEX of the written bytes; bin: the bytes from --origin for --size bytes,\n"
    "             gaps set to --fill. Needed only for a name without one of those extensions; one\n"
    "             that disagrees with the extension is an error\n"
    "  -I         a folder to look in for INCLUDE files after the including file's own (may be\n"
    "             given more than once); the folder of machine.inc is looked in last\n"
    "  --origin   first address of the binary image (default: the lowest written address)\n"
    "  --size     size of the binary image (default: up to the highest written address); the\n"
    "             image must end by 0FFFFH\n"
    "  --fill     byte for unwritten addresses (default 0xFF for bin, 0x00 for rkp)\n"
    "  --listing  write the listing: addresses, bytes and source lines (macro lines marked +),\n"
    "             then the symbols\n"
    "  --symbols  write the names whose value lies in 0..0FFFFH, one a line as NAME HEXADDR (four\n"
    "             hex digits), a number (an EQU or SET of a constant) marked NAME HEXADDR EQU,\n"
    "             sorted by address and then name; ';' or '#' starts a comment. GAME.sym beside\n"
    "             GAME.rkp goes with that game.\n"
    "  --map      write the line map: 'QEL line map 1', then FFFF LLLL LINE PATH for each range\n"
    "             of bytes one source line emitted\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "  numbers may be decimal, 0x1F or 1FH; each option but -I may be given once. The outputs are\n"
    "  written whole or not at all, and none may name a source file. At most 100 errors are shown.\n"
    "exit status: 0 done, 1 errors in the source or a file that cannot be read or written,\n"
    "             2 wrong usage (including an image past 0FFFFH), 128+N stopped by signal N\n";

int UsageError(const std::string& message) {
    std::cerr << "qel-asm: " << EscapeControls(message) << "\nTry 'qel-asm --help' for more information.\n";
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

// The built-in include folder, which holds machine.inc: share/qel/include beside the program's bin
// folder (the build stages one beside tools/asm the same way).
std::string BuiltInIncludeDir() {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return (self.parent_path().parent_path() / "share" / "qel" / "include").string();
}

// The output in its format: Intel HEX, an RKP file, or the bin image of length bytes from first.
std::string ImageBytes(const TAssembly& assembly, const TAsmCommandLine& line, uint16_t first,
                       size_t length) {
    if (line.Format == "hex") return ToIntelHex(assembly);
    std::vector<uint8_t> image = line.Format == "rkp"
                                     ? ToRkp(assembly, uint8_t(line.Fill.value_or(0x00)))
                                     : ToBinary(assembly, first, length, uint8_t(line.Fill.value_or(0xFF)));
    return std::string(image.begin(), image.end());
}

// The source read, or a message that it cannot be.
bool ReadSourceFile(const std::string& source, size_t maxBytes, std::string& text, std::string& error) {
    qel::TFileData file = qel::ReadFileBounded(source, maxBytes);
    if (!file.Ok()) {
        error = "cannot open " + source + ": " +
                (file.TooLarge ? "it is larger than 16 MB, more than a source may hold" : file.Reason);
        return false;
    }
    text = std::move(file.Data);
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
    const std::string &listing = line.Listing, &symbols = line.Symbols, &map = line.Map;
    const std::optional<unsigned long>&origin = line.Origin, &size = line.Size;

    // Where the outputs go is checked before any work: a missing folder, a directory, a source named.
    std::vector<TOutput> outputs = {{"-o", output, {}}};
    if (!listing.empty()) outputs.push_back({"--listing", listing, {}});
    if (!symbols.empty()) outputs.push_back({"--symbols", symbols, {}});
    if (!map.empty()) outputs.push_back({"--map", map, {}});
    for (const TOutput& o : outputs) {
        qel::TOutputTarget target;
        if (!qel::CheckOutput(o.Path, target, error)) return FileError(std::string(o.Option) + ": " + error);
    }
    if (std::string clash = Clash(outputs, {source}); !clash.empty()) return UsageError(clash);

    TAssembleOptions options;
    options.IncludeDirs = line.IncludeDirs;
    options.MakeListing = !listing.empty();
    if (std::string builtIn = BuiltInIncludeDir(); !builtIn.empty()) options.IncludeDirs.push_back(builtIn);
    std::string text;
    if (!ReadSourceFile(source, options.MaxSourceBytes, text, error)) return FileError(error);
    TAssembly assembly = Assemble(text, source, options);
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
    if (format != "bin" && errors.empty() && !range)
        errors.push_back({source, 0, "nothing to write: the source emits no bytes"});
    for (const TAsmError& w : assembly.Warnings) std::cerr << FormatWarning(w) << "\n";
    for (const TAsmError& e : errors) std::cerr << FormatError(e) << "\n";
    if (errors.size() > MaxErrors) std::cerr << "qel-asm: too many errors; the assembly stopped\n";

    // With errors only the listing is written: it shows where they are.
    std::vector<TOutput> written;
    if (!listing.empty()) written.push_back({"--listing", listing, assembly.Listing});
    if (errors.empty()) {
        written.push_back({"-o", output, ImageBytes(assembly, line, first, length)});
        if (!symbols.empty())
            written.push_back(
                {"--symbols", symbols, FormatSymbolFile(assembly.Symbols, source, &assembly.Constants)});
        if (!map.empty()) written.push_back({"--map", map, FormatLineMap(assembly)});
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
