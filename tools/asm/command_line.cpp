// SPDX-License-Identifier: MIT
#include "tools/asm/command_line.h"

#include <cctype>
#include <cstdio>

namespace qel::assembler {

namespace {

// Decimal, 0x1F or 1FH.
std::optional<unsigned long> ParseCliNumber(std::string text) {
    int base = 10;
    // A lone 0x or H is too short for either branch and stays decimal, so the digit check below
    // rejects it. The prefix is tried first, so 0x1FH keeps its H and fails too.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text = text.substr(2);
    } else if (text.size() > 1 && (text.back() == 'h' || text.back() == 'H')) {
        base = 16;
        text.pop_back();
    }
    // Eight digits at most keep the value within 32 bits, so stoul cannot throw out_of_range even
    // where unsigned long is that narrow.
    if (text.empty() || text.size() > 8) return std::nullopt;
    // stoul would skip leading blanks, take a sign and stop at the first bad character, so -1 or
    // 12z must be refused here.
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

bool ParseAsmCommandLine(const std::vector<std::string>& args, TAsmCommandLine& line, std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Returns at once, so later arguments are not looked at and Source may still be empty; an
        // error in an earlier argument has already won.
        if (a == "-h" || a == "--help") {
            line.Help = true;
            return true;
        }
        if (a == "--version") {
            line.Version = true;
            return true;
        }
        bool takesValue = a == "-o" || a == "--format" || a == "--origin" || a == "--size" || a == "--fill" ||
                          a == "--listing" || a == "--symbols";
        if (takesValue) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            const std::string& v = args[++i];
            if (a == "-o") {
                line.Output = v;
            } else if (a == "--format") {
                if (v != "bin" && v != "rkp") {
                    error = "unknown format '" + v + "'";
                    return false;
                }
                line.Format = v;
            } else if (a == "--listing") {
                line.Listing = v;
            } else if (a == "--symbols") {
                line.Symbols = v;
            } else {
                std::optional<unsigned long> n = ParseCliNumber(v);
                // A size may be one more than the highest address, since 10000H bytes fill the
                // whole address space.
                unsigned long limit = a == "--origin" ? 0xFFFF : a == "--size" ? 0x10000 : 0xFF;
                if (!n || *n > limit) {
                    error = "bad value '" + v + "' for " + a;
                    return false;
                }
                (a == "--origin" ? line.Origin : a == "--size" ? line.Size : line.Fill) = n;
            }
        } else if (!a.empty() && a[0] == '-') {
            error = "unknown option '" + a + "'";
            return false;
        } else if (line.Source.empty()) {
            line.Source = a;
        } else {
            error = "more than one source file";
            return false;
        }
    }
    // These checks combine options, which may come in any order, so they wait for the end of the
    // loop. Origin F000H with size 1000H ends exactly at 10000H and passes; size 1001H does not.
    if (line.Source.empty())
        error = "no source file";
    else if (line.Output.empty())
        error = "no output file (-o)";
    else if (line.Format == "rkp" && (line.Origin || line.Size))
        error = "--origin and --size apply to --format bin only";
    else if (line.Origin && line.Size && *line.Origin + *line.Size > 0x10000)
        error = PastTheEndMessage(*line.Origin, *line.Size);
    // error doubles as the result, so the caller must pass it in empty.
    return error.empty();
}

} // namespace qel::assembler
