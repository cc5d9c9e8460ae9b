// SPDX-License-Identifier: MIT
#include "tools/asm/lexer.h"

#include <algorithm>
#include <cctype>

namespace qel::assembler {

// Turns assembler text into tokens and rewrites macro text, in plain left-to-right scans that keep
// no state between calls. Lex takes names from ScanName and strings from QuotedEnd, and has
// ParseNumber choose a base and Digits add up the value; text that cannot be read raises
// TSyntaxError. SplitStatements, SplitArguments and Substitute work on raw text without tokens, so
// each follows quotes and comments by itself. The views that Trim and SplitStatements return point
// into the caller's text, which must outlive them.
std::string Upper(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return r;
}

std::string_view Trim(std::string_view s) {
    size_t from = s.find_first_not_of(" \t\r");
    if (from == std::string_view::npos) return {};
    // Some character is not blank, so this search cannot fail and to is at least from.
    size_t to = s.find_last_not_of(" \t\r");
    return s.substr(from, to - from + 1);
}

// ASCII only, whatever the locale: a name is made of ASCII letters.
bool IsIdentStart(char c) {
    // Setting bit 0x20 maps A-Z onto a-z and moves no other character into that range: '@' becomes
    // 0x60 and '[' becomes 0x7B, just outside it on either side.
    char lower = char(c | 0x20);
    return (lower >= 'a' && lower <= 'z') || c == '_' || c == '?' || c == '@';
}
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }

namespace {

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

int64_t Digits(std::string_view raw, std::string_view body, int base) {
    if (body.empty()) throw TSyntaxError{"bad number '" + std::string(raw) + "'"};
    int64_t v = 0;
    for (char c : body) {
        // Letters count only in upper case, so body must come from Upper. 99 is above every base
        // and makes any other character fail the test below.
        int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                    : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                                : 99;
        if (digit >= base) throw TSyntaxError{"bad number '" + std::string(raw) + "'"};
        v = v * base + digit;
        // Testing after each digit keeps v within 32 bits before the next multiplication, so
        // int64_t cannot overflow however long the number is.
        if (v > 0xFFFFFFFF) throw TSyntaxError{"number '" + std::string(raw) + "' is too large"};
    }
    return v;
}

// Words that stand between operands: after one, a `%` starts a binary number.
bool IsOperatorWord(std::string_view upper) {
    static constexpr std::string_view Words[] = {"AND", "OR", "XOR", "NOT", "MOD", "SHL", "SHR", "HIGH",
                                                 "LOW", "EQ", "NE",  "LT",  "LE",  "GT",  "GE",  "NUL"};
    return std::find(std::begin(Words), std::end(Words), upper) != std::end(Words);
}

// Whether the token before ends an operand, so that a `%` after it is the remainder operator.
bool EndsOperand(const std::vector<TToken>& tokens) {
    if (tokens.empty()) return false;
    const TToken& t = tokens.back();
    if (t.Kind == TKind::Number || t.Kind == TKind::String) return true;
    // A name is an operand, so in COUNT %10 the % is the remainder; after MOD or AND an operand is
    // still due, and %10 is the binary number 2.
    if (t.Kind == TKind::Ident) return !IsOperatorWord(Upper(t.Text));
    return t.Text == ")" || t.Text == "$";
}

size_t QuotedEnd(std::string_view s, size_t i, TToken& t) {
    char quote = s[i];
    size_t j = i + 1;
    for (;;) {
        if (j >= s.size()) throw TSyntaxError{"unterminated string", long(i)};
        if (s[j] == quote) {
            if (j + 1 < s.size() && s[j + 1] == quote) { // a doubled quote stands for itself
                t.Text += quote;
                j += 2;
                continue;
            }
            return j + 1;
        }
        t.Text += s[j++];
    }
}

} // namespace

int64_t ParseNumber(std::string_view raw, int radix) {
    std::string t = Upper(raw);
    std::string_view body = t;
    // These prefixes are handled before the `$` separators are removed, or $FF would lose its mark
    // and be read as FF. raw must not be empty, because t.back() is read below.
    if (t.starts_with("$")) return Digits(raw, body.substr(1), 16);
    if (t.starts_with("%")) return Digits(raw, body.substr(1), 2);
    t.erase(std::remove(t.begin(), t.end(), '$'), t.end()); // 1111$0000B
    body = t;
    int base = radix;
    // In radix 16 a final B or D must not be taken for a suffix: 10B is 0x10B here, but 2 in radix
    // 10. H, Q, O and 0X still choose their own base.
    if (radix == 16 && t.back() != 'H' && t.back() != 'Q' && t.back() != 'O' && !t.starts_with("0X")) {
        // every other letter is a digit
    } else if (t.size() > 1 && t.back() == 'H') {
        base = 16;
        body.remove_suffix(1);
    } else if (t.starts_with("0X")) {
        // This comes before the B and D suffixes, so 0x1B is 27 and not a binary number.
        base = 16;
        body.remove_prefix(2);
    } else if (t.starts_with("0B") && t.size() > 2 && t.find_first_not_of("01", 2) == std::string::npos) {
        // Only 0s and 1s may follow the prefix. 0B1H never gets here, since its H was seen first
        // and makes it 0xB1.
        base = 2;
        body.remove_prefix(2);
    } else if (t.back() == 'B') {
        base = 2;
        body.remove_suffix(1);
    } else if (t.back() == 'Q' || t.back() == 'O') {
        base = 8;
        body.remove_suffix(1);
    } else if (t.back() == 'D') {
        base = 10;
        body.remove_suffix(1);
    }
    return Digits(raw, body, base);
}

std::pair<std::string, size_t> ScanName(std::string_view text, size_t pos) {
    std::string name;
    size_t i = pos;
    if (i < text.size() && text[i] == '.') {
        // A lone '.' is no name; returning pos unchanged tells the caller that nothing was
        // consumed.
        if (i + 1 >= text.size() || !IsIdentChar(text[i + 1])) return {{}, pos};
        name += '.';
        ++i;
    } else if (i >= text.size() || !IsIdentStart(text[i])) {
        return {{}, pos};
    }
    while (i < text.size()) {
        if (IsIdentChar(text[i])) {
            name += text[i++];
        } else if (text[i] == '$' && i + 1 < text.size() && IsIdentChar(text[i + 1]) && !name.empty()) {
            ++i; // BDOS$ENTRY is BDOSENTRY
        } else if (text[i] == '.' && i + 1 < text.size() && IsIdentStart(text[i + 1]) && !name.empty() &&
                   name[0] != '.') {
            name += text[i++]; // WAIT.loop: the local label .loop of WAIT
        } else {
            break;
        }
    }
    // i is a position in text and not pos plus the name's length, as dropped `$` characters count:
    // BDOS$ENTRY gives nine characters but ends ten further on.
    return {name, i};
}

std::vector<TToken> Lex(std::string_view s, size_t base, int radix) {
    std::vector<TToken> out;
    size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
            continue;
        }
        if (c == ';') break;
        TToken t;
        t.Column = base + i;
        auto run = [&](size_t from) {
            size_t j = from;
            while (j < s.size() && IsIdentChar(s[j])) ++j;
            return j;
        };
        if (std::isdigit(static_cast<unsigned char>(c))) {
            size_t j = run(i);
            while (j + 1 < s.size() && s[j] == '$' && IsIdentChar(s[j + 1])) j = run(j + 1);
            t.Kind = TKind::Number;
            t.Text = std::string(s.substr(i, j - i));
            i = j;
        } else if (IsIdentStart(c) || (c == '.' && i + 1 < s.size() && IsIdentStart(s[i + 1]))) {
            auto [name, j] = ScanName(s, i);
            t.Kind = TKind::Ident;
            t.Text = std::move(name);
            t.Key = Upper(t.Text);
            i = j;
        } else if (c == '$' && i + 1 < s.size() && IsHex(s[i + 1]) &&
                   std::all_of(s.begin() + long(i) + 1, s.begin() + long(run(i + 1)), IsHex)) {
            // All the characters of the run are hex digits here, so $FF is 255; in $-3 or $LOOP
            // the `$` fails that test and becomes an operator of its own.
            size_t j = run(i + 1);
            t.Kind = TKind::Number;
            t.Text = std::string(s.substr(i, j - i));
            i = j;
        } else if (c == '%' && !EndsOperand(out) && i + 1 < s.size() &&
                   (s[i + 1] == '0' || s[i + 1] == '1')) {
            // run also takes digits other than 0 and 1, so %102 stays one token and Digits refuses
            // it instead of it splitting into two numbers.
            size_t j = run(i + 1);
            t.Kind = TKind::Number;
            t.Text = std::string(s.substr(i, j - i));
            i = j;
        } else if (c == '\'' || c == '"') {
            t.Kind = TKind::String;
            i = QuotedEnd(s, i, t);
        } else if ((c == '<' || c == '>') && i + 1 < s.size() && s[i + 1] == c) {
            // Only the doubled forms are operators; a single < or > reaches the throw below.
            t.Kind = TKind::Op;
            t.Text = std::string(2, c);
            i += 2;
        } else if (std::string_view("+-*/%&|^~(),:=$").find(c) != std::string_view::npos) {
            t.Kind = TKind::Op;
            t.Text = std::string(1, c);
            ++i;
        } else {
            throw TSyntaxError{std::string("unexpected character '") + c + "'", long(base + i)};
        }
        if (t.Kind == TKind::Number) {
            try {
                t.Value = ParseNumber(t.Text, radix);
            } catch (TSyntaxError& e) {
                // Digits knows only the number's text, so the column is filled in here; the bare
                // throw passes on this same, changed exception.
                e.Column = long(t.Column);
                throw;
            }
        }
        out.push_back(std::move(t));
    }
    // The list always ends with an End token, even for empty text, so a reader can stop at it
    // without checking the size. Its column is the end of s, also when a comment stopped the scan
    // earlier.
    TToken end;
    end.Column = base + s.size();
    out.push_back(end);
    return out;
}

std::vector<std::pair<size_t, std::string_view>> SplitStatements(std::string_view line) {
    std::vector<std::pair<size_t, std::string_view>> pieces;
    size_t from = 0;
    char quote = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quote) {
            // A doubled quote closes and at once reopens the string, so it needs no case of its
            // own.
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == ';') {
            break;
        } else if (c == '!') {
            pieces.emplace_back(from, line.substr(from, i - from));
            from = i + 1;
        }
    }
    // The last piece keeps its comment, and there is always at least one piece. INR A!DCR B ;x!y
    // gives INR A at column 0 and DCR B ;x!y at column 6.
    pieces.emplace_back(from, line.substr(from));
    return pieces;
}

std::vector<std::string> SplitArguments(std::string_view text) {
    std::vector<std::string> args;
    std::string current;
    int depth = 0;
    bool any = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (depth == 0 && c == ';') break;
        // any separates blank text, which has no arguments, from text with empty ones: a lone
        // comma gives two empty arguments.
        any = any || !std::isspace(static_cast<unsigned char>(c));
        if (c == '<') {
            // Only the outermost brackets are dropped: <<1,2>,3> becomes the single argument
            // <1,2>,3.
            if (depth++ > 0) current += c;
        } else if (c == '>' && depth > 0) {
            if (--depth > 0) current += c;
        } else if (c == '\'' || c == '"') {
            size_t close = i + 1;
            while (close < text.size() && text[close] != c) ++close;
            // The string is copied whole, so commas, brackets and semicolons in it have no effect.
            // Without a closing quote, substr stops at the end of the text and the loop ends.
            current.append(text.substr(i, close - i + 1));
            i = std::min(close, text.size());
        } else if (c == ',' && depth == 0) {
            args.emplace_back(depth == 0 ? std::string(Trim(current)) : current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (any) args.emplace_back(Trim(current));
    return args;
}

std::string Substitute(std::string_view text,
                       const std::vector<std::pair<std::string, std::string>>& values) {
    auto find = [&](std::string_view name) -> const std::string* {
        // Only the name from the text is raised to upper case; the keys in values must be so
        // already, or they never match. The first of two equal keys wins.
        std::string upper = Upper(name);
        for (const auto& [key, value] : values)
            if (key == upper) return &value;
        return nullptr;
    };
    std::string out;
    out.reserve(text.size());
    char quote = 0;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (!quote && c == ';') { // a comment is left as written
            out.append(text.substr(i));
            break;
        }
        if (IsIdentStart(c) && (!quote || (!out.empty() && out.back() == '&'))) {
            size_t j = i;
            while (j < text.size() && IsIdentChar(text[j])) ++j;
            const std::string* value = find(text.substr(i, j - i));
            if (!value) {
                out.append(text.substr(i, j - i));
            } else {
                // With N as 5, L&N: DB '&N',N becomes L5: DB '5',5. The value goes straight to out
                // and is not scanned again, so a parameter name inside it is not replaced.
                if (!out.empty() && out.back() == '&') out.pop_back();
                out += *value;
                if (j < text.size() && text[j] == '&') ++j;
            }
            i = j;
            continue;
        }
        // Without this step, a parameter named FFH would be replaced inside 0FFH once the 0 had
        // been copied.
        if (!quote && std::isdigit(static_cast<unsigned char>(c))) { // a number such as 0FFH stays whole
            size_t j = i;
            while (j < text.size() && IsIdentChar(text[j])) ++j;
            out.append(text.substr(i, j - i));
            i = j;
            continue;
        }
        // Only the quote that opened a string closes it; the other kind inside is plain text.
        if (c == '\'' || c == '"') quote = quote == c ? 0 : quote ? quote : c;
        out += c;
        ++i;
    }
    return out;
}

} // namespace qel::assembler
