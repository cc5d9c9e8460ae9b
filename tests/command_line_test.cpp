// SPDX-License-Identifier: MIT
// One command line for qel, qel-headless and qel-asm: --help and --version anywhere, one wording for
// errors, a single-valued option given twice refused, empty file names refused, numbers read the same
// whatever the locale.
#include "hosts/qt/command_line.h"
#include "shell/headless_options.h"
#include "tools/asm/command_line.h"
#include "util/command_line.h"

#include <gtest/gtest.h>

#include <locale>

namespace qel::test {
namespace {

// Parses a command line of one program: "" when it is taken, else the error; "help"/"version" when
// the line asks for that.
std::string Parse(const std::string& program, const std::vector<std::string>& args) {
    std::string error;
    if (program == "qel-headless") {
        THeadlessOptions o;
        if (!ParseHeadlessArgs(args, o, error)) return error;
        return o.Help ? "help" : o.Version ? "version" : "";
    }
    if (program == "qel-asm") {
        assembler::TAsmCommandLine line;
        if (!assembler::ParseAsmCommandLine(args, line, error)) return error;
        return line.Help ? "help" : line.Version ? "version" : "";
    }
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    TCommandLine line;
    if (!ParseCommandLine(argv, line, error)) return error;
    return line.Help ? "help" : line.Version ? "version" : "";
}

TEST(CommandLine, TheThreeProgramsReadTheirLinesOneWay) {
    struct TCase {
        const char* Program;
        std::vector<std::string> Args;
        const char* Result;
    } cases[] = {
        // --help and --version anywhere, even after a wrong option; never as another option's value.
        {"qel-headless", {"--run", "1", "--help"}, "help"},
        {"qel-headless", {"--bogus", "--version"}, "version"},
        {"qel-headless", {"--until", "--help"}, ""},
        {"qel-asm", {"x.asm", "--help"}, "help"},
        {"qel-asm", {"--fill", "zz", "--version"}, "version"},
        {"qel", {"game.rkp", "--version"}, "version"},
        {"qel", {"--rom", "--help"}, ""},
        // One wording: the option, what it expects, what it got.
        {"qel-headless", {"--speed", "nan"}, "--speed: expected a number from 0.1 to 1000, got 'nan'"},
        {"qel-headless", {"--speed=0.05"}, "--speed: expected a number from 0.1 to 1000, got '0.05'"},
        {"qel-headless", {"--run", "1e400"}, "--run: expected a number from 0 to 10000000, got '1e400'"},
        {"qel-headless",
         {"--trace-limit", "1.5"},
         "--trace-limit: expected a whole number from 0 to 1000000000000, got '1.5'"},
        {"qel-asm", {"x.asm", "-o", "x", "--format", "elf"}, "--format: expected rkp, hex or bin, got 'elf'"},
        {"qel", {"--language", "de"}, "--language: expected ru or en, got 'de'"},
        {"qel-headless", {"--keys"}, "--keys: expected SCRIPT after it"},
        {"qel-headless", {"--bogus"}, "--bogus: unknown option"},
        {"qel-asm", {"x.asm", "-o", "x", "--bogus"}, "--bogus: unknown option"},
        {"qel", {"--bogus"}, "--bogus: unknown option"},
        // A single-valued option may be given once, in every program; the repeatable ones repeat.
        {"qel-headless", {"--keys", "A", "--keys", "B"}, "--keys: given more than once"},
        {"qel-headless",
         {"--screenshot", "a.png", "--screenshot=b.png"},
         "--screenshot: given more than once"},
        {"qel-headless", {"--tape", "a.rkp", "--tape", "b.rkp", "--break", "0", "--break", "1"}, ""},
        {"qel-asm", {"x.asm", "-o", "a", "-o", "b"}, "-o: given more than once"},
        {"qel", {"--rom", "a", "--rom", "b"}, "--rom: given more than once"},
        // An empty file name is refused for every file option.
        {"qel-headless", {"--wav", ""}, "--wav: expected a file name, got ''"},
        {"qel-headless", {"--load-state", ""}, "--load-state: expected a file name, got ''"},
        {"qel-headless", {"--dump-memory="}, "--dump-memory: expected a file name, got ''"},
        {"qel-asm", {"x.asm", "-o", "x", "--listing", ""}, "--listing: expected a file name, got ''"},
        {"qel-asm", {"", "-o", "x"}, "SOURCE: expected a file name, got ''"},
        {"qel", {"--font="}, "--font: expected a file name, got ''"},
        {"qel", {""}, "GAME.rkp: expected a file name, got ''"},
    };
    for (const TCase& c : cases) {
        std::string line = c.Program;
        for (const std::string& a : c.Args) line += " '" + a + "'";
        EXPECT_EQ(Parse(c.Program, c.Args), c.Result) << line;
    }
}

// A locale whose decimal separator is a comma, as a Russian desktop has.
struct TCommaPoint : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

TEST(CommandLine, NumbersAreDecimalInEveryLocale) {
    std::locale old = std::locale::global(std::locale(std::locale::classic(), new TCommaPoint));
    struct TCase {
        const char* Text;
        bool Taken;
        double Value;
    } cases[] = {
        {"2", true, 2},      {"0.5", true, 0.5}, {"-1.25", true, -1.25}, {"1e3", true, 1000},
        {".5", true, 0.5},   {"5.", true, 5},    {"+7", true, 7},        {"0,5", false, 0},
        {"nan", false, 0},   {"inf", false, 0},  {"0x10", false, 0},     {" 1", false, 0},
        {"1 ", false, 0},    {"", false, 0},     {".", false, 0},        {"1e", false, 0},
        {"1e999", false, 0}, {"--1", false, 0},
    };
    for (const TCase& c : cases) {
        double v = -99;
        EXPECT_EQ(ParseDecimal(c.Text, v), c.Taken) << c.Text;
        if (c.Taken) { EXPECT_EQ(v, c.Value) << c.Text; }
    }
    std::locale::global(old);
}

} // namespace
} // namespace qel::test
