// SPDX-License-Identifier: MIT
// The command line of qel, qel-headless and qel-asm, read one way:
//   - --help (-h) and --version anywhere on the line show the text and end with status 0;
//   - an option's value follows it (--speed 2) or is joined with '=' (--speed=2); -- ends the options;
//   - an option that is not repeatable may be given once: a second one is a usage error;
//   - a file option with an empty name is a usage error;
//   - every error reads "OPTION: what was expected, got 'VALUE'", and the program puts its name first.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// The exit statuses of all three programs (a program uses those that apply to it).
enum TExitStatus : int {
    ExitDone = 0,   // done
    ExitFailed = 1, // qel-headless: --until never matched; qel-asm: errors in the source
    ExitUsage = 2,  // a wrong command line, or a file that cannot be read or written
    ExitBreak = 3,  // qel-headless: stopped at a --break
    ExitTape = 4,   // qel-headless: a tape load or save failed
    // 128 + N: stopped by signal N (SIGINT, SIGTERM, SIGHUP), temporary files removed
};

struct TOptionSpec {
    std::string_view Name;   // "--speed", "-o"
    std::string_view Value;  // what the value is, as --help shows it ("FILE"); empty for a flag
    bool Repeatable = false; // may be given more than once (the values kept in order)
    bool FileName = false;   // the value names a file: an empty one is refused
};

struct TArgs {
    bool Help = false;
    bool Version = false;
    std::map<std::string, std::vector<std::string>, std::less<>> Values; // by option; a flag holds ""
    std::vector<std::string> Operands;                                   // the words that are no option

    bool Has(std::string_view option) const { return Values.find(option) != Values.end(); }
    // The value of a single-valued option, or nullptr when it was not given.
    const std::string* Get(std::string_view option) const;
    std::vector<std::string> All(std::string_view option) const;
};

// Reads args (without the program's name) against options; false and a message on a usage error.
bool ParseArgs(std::span<const std::string> args, std::span<const TOptionSpec> options, TArgs& out,
               std::string& error);

// A finite decimal number in the "C" locale ("2", "-0.5", "1e3"), the whole text; no "nan", "inf",
// hexadecimal or spaces. Works without the locale of the host and without std::from_chars.
bool ParseDecimal(std::string_view text, double& value);

// The value of option as a number from low to high: false and
// "--speed: expected a number from 0.1 to 1000, got 'nan'" when it is not.
bool NumberArg(std::string_view option, const std::string& text, double low, double high, double& value,
               std::string& error);
// As NumberArg, for a whole number.
bool WholeNumberArg(std::string_view option, const std::string& text, double low, double high, double& value,
                    std::string& error);

// "--speed: expected WHAT, got 'TEXT'"
std::string ExpectedError(std::string_view option, std::string_view what, std::string_view text);

// A number as --help and the messages show it: "1000", "0.1", "10000000".
std::string FormatNumber(double value);

// The version of the three programs, as --version prints it after the program's name.
const char* QelVersion();

} // namespace qel
