// SPDX-License-Identifier: MIT
#include "tools/asm/command_line.h"

#include "util/command_line.h"

#include <cctype>
#include <cstdio>
#include <filesystem>

namespace qel::assembler {

namespace {

// Decimal, 0x1F or 1FH.
std::optional<unsigned long> ParseCliNumber(std::string text) {
    int base = 10;
    // The prefix is tested before the suffix, so 0x1FH loses its 0x, keeps the H and is refused by
    // the digit check. A bare 0x is too short for this branch and fails as a decimal number.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text = text.substr(2);
    } else if (text.size() > 1 && (text.back() == 'h' || text.back() == 'H')) {
        base = 16;
        text.pop_back();
    }
    // Eight digits reach at most 0xFFFFFFFF in base 16, which fits even a 32-bit unsigned long, so
    // std::stoul below cannot throw for range. The digit check also keeps out the signs and
    // leading spaces that std::stoul would accept.
    if (text.empty() || text.size() > 8) return std::nullopt;
    for (char c : text)
        if (!(base == 16 ? std::isxdigit(static_cast<unsigned char>(c))
                         : std::isdigit(static_cast<unsigned char>(c))))
            return std::nullopt;
    return std::stoul(text, nullptr, base);
}

} // namespace

std::string PastTheEndMessage(unsigned long first, unsigned long length) {
    char text[96];
    std::snprintf(text, sizeof text, "the image of %lu bytes from %04lXH runs past 0FFFFH", length, first);
    return text;
}

std::string FormatOfName(const std::string& path) {
    // extension() takes the last suffix alone: game.v2.HEX gives .HEX, lowered to .hex. A name
    // without a suffix gives an empty string and falls through to the empty result.
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".rkp") return "rkp";
    if (ext == ".hex" || ext == ".ihx") return "hex";
    if (ext == ".bin" || ext == ".com" || ext == ".rom") return "bin";
    return {};
}

namespace {

constexpr TOptionSpec Options[] = {
    {"-o", "OUT", false, true},
    {"--format", "rkp|hex|bin"},
    {"-I", "DIR", true, true},
    {"--map", "FILE", false, true},
    {"--origin", "ADDR"},
    {"--size", "N"},
    {"--fill", "BYTE"},
    {"--listing", "FILE", false, true},
    {"--symbols", "FILE", false, true},
};

} // namespace

bool ParseAsmCommandLine(const std::vector<std::string>& list, TAsmCommandLine& line, std::string& error) {
    TArgs args;
    if (!ParseArgs(list, Options, args, error)) return false;
    line.Help = args.Help;
    line.Version = args.Version;
    // Leaving here lets --help and --version work without a SOURCE; the other fields of line stay
    // as the caller passed them.
    if (args.Help || args.Version) return true;
    if (args.Operands.size() > 1) {
        error = args.Operands[1] + ": more than one source file";
        return false;
    }
    if (!args.Operands.empty()) {
        line.Source = args.Operands.front();
        if (line.Source.empty()) {
            error = ExpectedError("SOURCE", "a file name", "");
            return false;
        }
    }
    if (const std::string* v = args.Get("-o")) line.Output = *v;
    if (const std::string* v = args.Get("--listing")) line.Listing = *v;
    if (const std::string* v = args.Get("--symbols")) line.Symbols = *v;
    if (const std::string* v = args.Get("--map")) line.Map = *v;
    line.IncludeDirs = args.All("-I");
    if (const std::string* v = args.Get("--format")) {
        if (*v != "bin" && *v != "rkp" && *v != "hex") {
            error = ExpectedError("--format", "rkp, hex or bin", *v);
            return false;
        }
        line.Format = *v;
    }
    for (const char* name : {"--origin", "--size", "--fill"}) {
        const std::string* v = args.Get(name);
        if (!v) continue;
        std::string_view option = name;
        std::optional<unsigned long> n = ParseCliNumber(*v);
        // --size is a count, not an address, so it may be one more than 0xFFFF: origin 0 with size
        // 10000H covers 0 to 0FFFFH.
        unsigned long limit = option == "--origin" ? 0xFFFF : option == "--size" ? 0x10000 : 0xFF;
        if (!n || *n > limit) {
            char what[64];
            std::snprintf(what, sizeof what, "a number from 0 to %lXH (decimal, 0x1F or 1FH)", limit);
            error = ExpectedError(option, what, *v);
            return false;
        }
        (option == "--origin" ? line.Origin : option == "--size" ? line.Size : line.Fill) = n;
    }
    if (line.Source.empty()) {
        error = "SOURCE: no source file";
        return false;
    }
    // The default name is set before the format is worked out and so takes part in it: game.asm
    // alone gives game.rkp in format rkp, while game.asm with --format bin and no -o stops at the
    // disagreement below.
    if (line.Output.empty())
        line.Output = std::filesystem::path(line.Source).replace_extension(".rkp").string();
    std::string named = FormatOfName(line.Output);
    if (!line.Format.empty() && !named.empty() && named != line.Format) {
        error = "--format " + line.Format + " disagrees with the output's name " + line.Output + " (" +
                named + "); name the file ." + line.Format + " or leave out --format";
        return false;
    }
    if (line.Format.empty()) line.Format = named.empty() ? "bin" : named;
    // The end can be checked here only when both values are given; otherwise Run repeats the check
    // once the written range is known. 0xFF00 + 0x100 is exactly 0x10000 and passes, its last byte
    // at 0FFFFH; a size of 0x101 fails.
    if (line.Format != "bin" && (line.Origin || line.Size))
        error = "--origin and --size apply to --format bin only";
    else if (line.Origin && line.Size && *line.Origin + *line.Size > 0x10000)
        error = PastTheEndMessage(*line.Origin, *line.Size);
    // The checks just above only set error, so the result relies on error being empty on entry, as
    // it is in Run.
    return error.empty();
}

} // namespace qel::assembler
