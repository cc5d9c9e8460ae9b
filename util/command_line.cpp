// SPDX-License-Identifier: MIT
#include "util/command_line.h"

#include <cmath>
#include <locale>
#include <sstream>

namespace qel {

namespace {

// Sorts the words of a command line into options with values and operands, by a table of specs the
// caller supplies. ParseArgs walks the words twice: the first pass looks only for help and
// version, and the second, skipped when either is found, fills the values and operands. Both
// passes take words apart with Split, so they agree on which word is an option's value. The number
// helpers then check such a value against a grammar and a range.
const TOptionSpec* Find(std::span<const TOptionSpec> options, std::string_view name) {
    for (const TOptionSpec& o : options)
        if (o.Name == name) return &o;
    return nullptr;
}

bool IsHelp(std::string_view a) { return a == "--help" || a == "-h"; }

// The option a word names, and its value when joined with '='.
const TOptionSpec* Split(std::span<const TOptionSpec> options, std::string_view word,
                         std::string_view& joined, bool& hasJoined) {
    hasJoined = false;
    if (const TOptionSpec* o = Find(options, word)) return o;
    size_t eq = word.find('=');
    if (word.starts_with("--") && eq != std::string_view::npos) {
        const TOptionSpec* o = Find(options, word.substr(0, eq));
        // A flag takes no joined value: "--flag=1" finds no option here and ends up reported as
        // unknown.
        if (o && !o->Value.empty()) {
            joined = word.substr(eq + 1);
            hasJoined = true;
            return o;
        }
    }
    return nullptr;
}

} // namespace

const std::string* TArgs::Get(std::string_view option) const {
    auto found = Values.find(option);
    // The last value wins for a repeated option. A flag that was given yields a pointer to an
    // empty string, not nullptr.
    return found == Values.end() || found->second.empty() ? nullptr : &found->second.back();
}

std::vector<std::string> TArgs::All(std::string_view option) const {
    auto found = Values.find(option);
    return found == Values.end() ? std::vector<std::string>{} : found->second;
}

std::string ExpectedError(std::string_view option, std::string_view what, std::string_view text) {
    return std::string(option) + ": expected " + std::string(what) + ", got '" + std::string(text) + "'";
}

bool ParseArgs(std::span<const std::string> args, std::span<const TOptionSpec> options, TArgs& out,
               std::string& error) {
    out = {};
    // --help and --version first, wherever they stand, as long as they are not another option's value.
    for (size_t i = 0; i < args.size(); ++i) {
        std::string_view word = args[i], joined;
        bool hasJoined = false;
        if (word == "--") break;
        if (IsHelp(word)) out.Help = true;
        if (word == "--version") out.Version = true;
        const TOptionSpec* o = Split(options, word, joined, hasJoined);
        // Steps over a value in its own word: when -o takes a value, "-o --help" names a file and
        // asks for no help.
        if (o && !o->Value.empty() && !hasJoined) ++i;
    }
    // Returning here means an unknown option beside --help is no error, and Values and Operands
    // stay empty.
    if (out.Help || out.Version) return true;

    bool operandsOnly = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (operandsOnly || word == "-" || !word.starts_with("-")) {
            out.Operands.push_back(word);
            continue;
        }
        if (word == "--") {
            operandsOnly = true;
            continue;
        }
        std::string_view joined;
        bool hasJoined = false;
        const TOptionSpec* o = Split(options, word, joined, hasJoined);
        if (!o) {
            error = word + ": unknown option";
            return false;
        }
        std::string name(o->Name), value;
        if (!o->Value.empty()) {
            if (hasJoined) {
                value = std::string(joined);
            } else if (i + 1 < args.size()) {
                // The next word is taken whatever it looks like, even "--", just as the first pass
                // skipped it.
                value = args[++i];
            } else {
                error = name + ": expected " + std::string(o->Value) + " after it";
                return false;
            }
            if (o->FileName && value.empty()) {
                error = ExpectedError(name, "a file name", value);
                return false;
            }
        }
        // A flag stores one empty string, so Has finds it and a second use meets a non-empty list.
        std::vector<std::string>& values = out.Values[name];
        if (!values.empty() && !o->Repeatable) {
            error = name + ": given more than once";
            return false;
        }
        values.push_back(value);
    }
    return true;
}

bool ParseDecimal(std::string_view text, double& value) {
    // The grammar first, so that the stream sees only what it reads the same way everywhere.
    size_t i = 0, n = text.size();
    auto digits = [&] {
        size_t start = i;
        while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
        return i - start;
    };
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    size_t whole = digits(), fraction = 0;
    if (i < n && text[i] == '.') {
        ++i;
        fraction = digits();
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, while "", "+" and "."
    // fail.
    if (whole + fraction == 0) return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    // Leftover text refuses the whole: "0x10" stops at the x, "2 " at the space.
    if (i != n) return false;
    std::istringstream in{std::string(text)};
    in.imbue(std::locale::classic());
    double v = 0;
    in >> v;
    // A number too large for a double fails the stream: it is no finite number either.
    if (in.fail() || !std::isfinite(v)) return false;
    // Assigned only on success, so the caller's value survives a refused text.
    value = v;
    return true;
}

std::string FormatNumber(double value) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    // The default of 6 digits would print 10000000 as 1e+07; 17 would print 0.1 as
    // 0.10000000000000001.
    out.precision(15);
    out << value;
    return out.str();
}

bool NumberArg(std::string_view option, const std::string& text, double low, double high, double& value,
               std::string& error) {
    double v = 0;
    // Both limits are allowed values. ParseDecimal has already refused NaN, which would slip
    // through these comparisons.
    if (!ParseDecimal(text, v) || v < low || v > high) {
        error =
            ExpectedError(option, "a number from " + FormatNumber(low) + " to " + FormatNumber(high), text);
        return false;
    }
    value = v;
    return true;
}

bool WholeNumberArg(std::string_view option, const std::string& text, double low, double high, double& value,
                    std::string& error) {
    double v = 0;
    // The value decides, not the spelling: "2.0" and "1e3" pass, 2.5 fails because its floor is 2.
    if (!ParseDecimal(text, v) || v < low || v > high || v != std::floor(v)) {
        error = ExpectedError(option,
                              "a whole number from " + FormatNumber(low) + " to " + FormatNumber(high), text);
        return false;
    }
    value = v;
    return true;
}

const char* QelVersion() { return QEL_VERSION; }

} // namespace qel
