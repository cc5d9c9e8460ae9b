// SPDX-License-Identifier: MIT
// The assembler's passes. Instruction sizes depend only on the mnemonic, so the addresses are known
// after one pass over the source unless an ORG, DS or EQU refers forward; such a source gets further
// layout passes until every symbol keeps its value. The last pass writes the bytes, the listing and the
// errors.
#include "tools/asm/assembler.h"

#include "util/file_read.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace qel::assembler {
namespace {

// Turns 8080 assembly source into a memory image, a listing, symbols and errors. AddFile first
// flattens the text and its INCLUDE files into one list of lines; RunPass then walks that list,
// lexing each line and running it as a TStatement, and Emit moves the address on. TContext carries
// the state between lines, and its symbols survive from pass to pass, which is how forward
// references get their values. Layout passes repeat until nothing is left to settle; the final
// pass, which must come last, stores the bytes and reports the errors.
constexpr int MaxLayoutPasses = 16;
// Compared with the length of TSource::Nesting, which counts the main file too: sixteen levels of
// INCLUDE below the main file are accepted and a seventeenth is refused.
constexpr int MaxIncludeDepth = 16;
constexpr int MaxNesting = 256; // parentheses and unary operators in one expression

std::string Upper(std::string_view s) {
    std::string r(s);
    // The cast matters: toupper on a negative char, as bytes above 7FH are where char is signed,
    // is undefined.
    for (char& c : r) c = char(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

// The result is a view into the caller's text, so it lives no longer than that text does.
std::string_view Trim(std::string_view s) {
    size_t from = s.find_first_not_of(" \t");
    if (from == std::string_view::npos) return {};
    size_t to = s.find_last_not_of(" \t");
    return s.substr(from, to - from + 1);
}

// Keeps the low 16 bits: -1 prints as FFFF and 65536 as 0000.
std::string Hex4(int64_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", unsigned(v & 0xFFFF));
    return buf;
}

// ---- Source lines --------------------------------------------------------------------------------

struct TLine {
    // Index into TSource::Files.
    int File = 0;
    // Counted from 1 within the line's own file, not within the flattened list.
    int Number = 0;
    std::string Text;
    bool Include = false; // an INCLUDE line: its file's lines follow it
    std::string Error;    // the line cannot be taken in (an INCLUDE that cannot be read, a source too long)
};

struct TSource {
    std::vector<std::string> Files;
    std::vector<TLine> Lines;
    size_t Bytes = 0;                 // the text of every file taken in so far
    std::vector<std::string> Nesting; // the files being read, outermost first, as IncludeKey gives them
    bool Full = false;                // the line limit is reached: no further line is taken in
};

// ---- Tokens --------------------------------------------------------------------------------------

// An error that stops the statement; everything that raises one depends on the text only, so every
// pass stops the statement at the same place.
struct TSyntaxError {
    std::string Cause;
};

enum class TKind { Ident, Number, String, Op, End };

struct TToken {
    TKind Kind = TKind::End;
    std::string Text; // the identifier as written, the number's text, the string's contents, the operator
    // Filled in for Number tokens; the other kinds leave it 0.
    int64_t Value = 0;
    // Offset from 0 in the line; Run takes a plain name at column 0 for a label.
    size_t Column = 0;
};

bool IsIdentStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '?' || c == '@';
}
// Digits may follow a start character, and Lex uses this test for numbers too, so 0FFH is read as
// one token.
bool IsIdentChar(char c) { return IsIdentStart(c) || std::isdigit(static_cast<unsigned char>(c)); }

// 0FFH, 0xFF, 1010B, 0b1010, 17Q, 17O, 99D, 99.
int64_t ParseNumber(std::string_view raw) {
    std::string t = Upper(raw);
    std::string_view body = t;
    int base = 10;
    // The H suffix is tested before the prefixes because B is also a hex digit: 0B1H is B1 hex,
    // while 0B101 is binary 5. A lone 0B fails the prefix test for want of digits and falls to the
    // B suffix, giving 0. Lex passes text that starts with a digit, so back() has a character to
    // read.
    if (t.size() > 1 && t.back() == 'H') {
        base = 16;
        body.remove_suffix(1);
    } else if (t.starts_with("0X")) {
        base = 16;
        body.remove_prefix(2);
    } else if (t.starts_with("0B") && t.size() > 2 && t.find_first_not_of("01", 2) == std::string::npos) {
        base = 2;
        body.remove_prefix(2);
    } else if (t.back() == 'B') {
        base = 2;
        body.remove_suffix(1);
    } else if (t.back() == 'Q' || t.back() == 'O') {
        base = 8;
        body.remove_suffix(1);
    } else if (t.back() == 'D') {
        body.remove_suffix(1);
    }
    // Reached when a prefix has nothing after it, as in 0x.
    if (body.empty()) throw TSyntaxError{"bad number '" + std::string(raw) + "'"};
    int64_t v = 0;
    for (char c : body) {
        int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                    : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                                : 99;
        // 99 is above every base, so letters past F and characters such as '_' or '?' are refused
        // here, as is a digit too big for the base, like the 2 in 12B.
        if (digit >= base) throw TSyntaxError{"bad number '" + std::string(raw) + "'"};
        v = v * base + digit;
        // Checked after each digit, so v cannot come near the 64-bit limit however long the number
        // is. Values wider than 16 bits are let through; Byte and Word judge the range of the
        // finished expression.
        if (v > 0xFFFFFFFF) throw TSyntaxError{"number '" + std::string(raw) + "' is too large"};
    }
    return v;
}

// Breaks one line into tokens and closes the list with an End token. TStatement relies on that
// End: it makes the list non-empty and stops look-ahead from running off it.
std::vector<TToken> Lex(std::string_view s) {
    std::vector<TToken> out;
    size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
            continue;
        }
        // A comment ends the line. A semicolon inside quotes does not get here, since the string
        // branch below consumes it.
        if (c == ';') break;
        TToken t;
        t.Column = i;
        if (std::isdigit(static_cast<unsigned char>(c)) || IsIdentStart(c)) {
            size_t j = i;
            while (j < s.size() && IsIdentChar(s[j])) ++j;
            t.Text = std::string(s.substr(i, j - i));
            // The whole run of identifier characters goes to ParseNumber, so 12XY is one bad
            // number and not a number followed by a name.
            if (std::isdigit(static_cast<unsigned char>(c))) {
                t.Kind = TKind::Number;
                t.Value = ParseNumber(t.Text);
            } else {
                t.Kind = TKind::Ident;
            }
            i = j;
        } else if (c == '\'' || c == '"') {
            // A doubled quote stands for itself.
            t.Kind = TKind::String;
            size_t j = i + 1;
            for (;;) {
                if (j >= s.size()) throw TSyntaxError{"unterminated string"};
                if (s[j] == c) {
                    // 'it''s' gives it's. The other kind of quote needs no doubling, so "it's"
                    // gives the same text.
                    if (j + 1 < s.size() && s[j + 1] == c) {
                        t.Text += c;
                        j += 2;
                        continue;
                    }
                    break;
                }
                t.Text += s[j++];
            }
            i = j + 1;
        } else if ((c == '<' || c == '>') && i + 1 < s.size() && s[i + 1] == c) {
            // Shifts are taken as one operator. A single < or > is not in the operator list below
            // and ends as an unexpected character.
            t.Kind = TKind::Op;
            t.Text = std::string(2, c);
            i += 2;
        } else if (std::string_view("+-*/%&|^~(),:=$").find(c) != std::string_view::npos) {
            t.Kind = TKind::Op;
            t.Text = std::string(1, c);
            ++i;
        } else {
            throw TSyntaxError{std::string("unexpected character '") + c + "'"};
        }
        out.push_back(std::move(t));
    }
    TToken end;
    end.Column = s.size();
    out.push_back(end);
    return out;
}

// ---- Mnemonics and reserved words ----------------------------------------------------------------

enum class TForm { Implied, Mov, Mvi, RegMid, RegLow, Imm8, Lxi, Pair, PushPop, Ldax, Word, Rst, Port };

struct TMnemonic {
    std::string_view Name;
    TForm Form;
    // The opcode with its operand fields zero; Instruction ORs the register or pair number in. MVI
    // is 06, and M is register 6, so MVI M becomes 06 | 6 << 3 = 36.
    uint8_t Opcode;
};

constexpr TMnemonic Mnemonics[] = {
    {"NOP", TForm::Implied, 0x00},  {"RLC", TForm::Implied, 0x07},  {"RRC", TForm::Implied, 0x0F},
    {"RAL", TForm::Implied, 0x17},  {"RAR", TForm::Implied, 0x1F},  {"DAA", TForm::Implied, 0x27},
    {"CMA", TForm::Implied, 0x2F},  {"STC", TForm::Implied, 0x37},  {"CMC", TForm::Implied, 0x3F},
    {"HLT", TForm::Implied, 0x76},  {"RET", TForm::Implied, 0xC9},  {"PCHL", TForm::Implied, 0xE9},
    {"SPHL", TForm::Implied, 0xF9}, {"XCHG", TForm::Implied, 0xEB}, {"XTHL", TForm::Implied, 0xE3},
    {"DI", TForm::Implied, 0xF3},   {"EI", TForm::Implied, 0xFB},   {"RNZ", TForm::Implied, 0xC0},
    {"RZ", TForm::Implied, 0xC8},   {"RNC", TForm::Implied, 0xD0},  {"RC", TForm::Implied, 0xD8},
    {"RPO", TForm::Implied, 0xE0},  {"RPE", TForm::Implied, 0xE8},  {"RP", TForm::Implied, 0xF0},
    {"RM", TForm::Implied, 0xF8},   {"JNZ", TForm::Word, 0xC2},     {"JZ", TForm::Word, 0xCA},
    {"JNC", TForm::Word, 0xD2},     {"JC", TForm::Word, 0xDA},      {"JPO", TForm::Word, 0xE2},
    {"JPE", TForm::Word, 0xEA},     {"JP", TForm::Word, 0xF2},      {"JM", TForm::Word, 0xFA},
    {"CNZ", TForm::Word, 0xC4},     {"CZ", TForm::Word, 0xCC},      {"CNC", TForm::Word, 0xD4},
    {"CC", TForm::Word, 0xDC},      {"CPO", TForm::Word, 0xE4},     {"CPE", TForm::Word, 0xEC},
    {"CP", TForm::Word, 0xF4},      {"CM", TForm::Word, 0xFC},      {"JMP", TForm::Word, 0xC3},
    {"CALL", TForm::Word, 0xCD},    {"LDA", TForm::Word, 0x3A},     {"STA", TForm::Word, 0x32},
    {"LHLD", TForm::Word, 0x2A},    {"SHLD", TForm::Word, 0x22},    {"MOV", TForm::Mov, 0x40},
    {"MVI", TForm::Mvi, 0x06},      {"INR", TForm::RegMid, 0x04},   {"DCR", TForm::RegMid, 0x05},
    {"ADD", TForm::RegLow, 0x80},   {"ADC", TForm::RegLow, 0x88},   {"SUB", TForm::RegLow, 0x90},
    {"SBB", TForm::RegLow, 0x98},   {"ANA", TForm::RegLow, 0xA0},   {"XRA", TForm::RegLow, 0xA8},
    {"ORA", TForm::RegLow, 0xB0},   {"CMP", TForm::RegLow, 0xB8},   {"ADI", TForm::Imm8, 0xC6},
    {"ACI", TForm::Imm8, 0xCE},     {"SUI", TForm::Imm8, 0xD6},     {"SBI", TForm::Imm8, 0xDE},
    {"ANI", TForm::Imm8, 0xE6},     {"XRI", TForm::Imm8, 0xEE},     {"ORI", TForm::Imm8, 0xF6},
    {"CPI", TForm::Imm8, 0xFE},     {"LXI", TForm::Lxi, 0x01},      {"DAD", TForm::Pair, 0x09},
    {"INX", TForm::Pair, 0x03},     {"DCX", TForm::Pair, 0x0B},     {"PUSH", TForm::PushPop, 0xC5},
    {"POP", TForm::PushPop, 0xC1},  {"LDAX", TForm::Ldax, 0x0A},    {"STAX", TForm::Ldax, 0x02},
    {"RST", TForm::Rst, 0xC7},      {"IN", TForm::Port, 0xDB},      {"OUT", TForm::Port, 0xD3},
};

// Expects upper case. The pointer is into the static table, and null means the word is no
// mnemonic, so callers also use the result as a yes or no.
const TMnemonic* FindMnemonic(std::string_view upper) {
    for (const TMnemonic& m : Mnemonics)
        if (m.Name == upper) return &m;
    return nullptr;
}

constexpr std::string_view Directives[] = {"ORG", "EQU", "DB", "DW", "DS", "END", "INCLUDE"};
// The order is the machine's encoding: a register's position is the three-bit number placed in
// opcodes, from B = 0 to M = 6 (memory at HL) and A = 7. Reordering the list would change the
// generated code.
constexpr std::string_view Registers[] = {"B", "C", "D", "E", "H", "L", "M", "A"};
constexpr std::string_view OtherReserved[] = {"SP",  "PSW", "BC",  "DE",  "HL",  "AND",  "OR",
                                              "XOR", "NOT", "MOD", "SHL", "SHR", "HIGH", "LOW"};

bool IsDirective(std::string_view upper) {
    return std::find(std::begin(Directives), std::end(Directives), upper) != std::end(Directives);
}

int RegisterIndex(std::string_view upper) {
    auto it = std::find(std::begin(Registers), std::end(Registers), upper);
    return it == std::end(Registers) ? -1 : int(it - std::begin(Registers));
}

// Words that cannot be labels. Single-letter register names count, so a label called M or A is
// refused.
bool IsReserved(std::string_view upper) {
    return FindMnemonic(upper) || IsDirective(upper) || RegisterIndex(upper) >= 0 ||
           std::find(std::begin(OtherReserved), std::end(OtherReserved), upper) != std::end(OtherReserved);
}

// ---- Assembly state ------------------------------------------------------------------------------

struct TSymbol {
    std::string Name; // as first written
    int64_t Value = 0;
    bool Known = false;
    // The -1 equals Pass - 1 during pass 0, so a symbol first defined with a known value counts as
    // changed there, and another layout pass follows.
    int Pass = -1; // the pass that last defined it
    int LineIndex = -1;
};

struct TContext {
    TSource Source;
    // Not cleared between passes: a reference to a label further down reads the value the previous
    // pass gave it.
    std::map<std::string, TSymbol> Symbols; // by upper-case name
    int Pass = 0;
    bool Final = false;
    bool Unsettled = false;   // a layout pass met an unknown or changed value
    bool Changed = false;     // a symbol's value differs from the previous pass's
    bool OutOfPasses = false; // the layout passes ended at their limit with values still changing
    bool Ended = false;
    // Wider than 16 bits so that it can stand at 10000H after a byte at FFFFH; Emit and DS check
    // against that end instead of wrapping to 0.
    uint32_t Pc = 0;
    uint32_t LineStart = 0; // $: the address at the start of the statement
    // Cleared for each line and copied to the result in the final pass; what layout passes put
    // here is dropped.
    std::vector<std::string> LineErrors;
    TAssembly* Out = nullptr;
    std::vector<int32_t> Owner; // final pass: the chunk that wrote each address
};

struct TValue {
    int64_t V = 0;
    // When false, V is a placeholder: range checks are skipped, and ORG and DS ask for another
    // pass instead of using it.
    bool Known = true;
};

std::string Where(const TContext& ctx, int lineIndex) {
    const TLine& line = ctx.Source.Lines[size_t(lineIndex)];
    return ctx.Source.Files[size_t(line.File)] + ":" + std::to_string(line.Number);
}

// Each cause is kept once per line, so DB X,X with X undefined gives one error. It does not stop
// the statement, which goes on to produce its bytes and keeps later addresses in place.
void AddLineError(TContext& ctx, std::string cause) {
    if (std::find(ctx.LineErrors.begin(), ctx.LineErrors.end(), cause) == ctx.LineErrors.end())
        ctx.LineErrors.push_back(std::move(cause));
}

// ---- One statement -------------------------------------------------------------------------------

class TStatement {
  public:
    TStatement(TContext& ctx, int lineIndex, std::vector<TToken> tokens)
        : Ctx(ctx), LineIndex(lineIndex), Tokens(std::move(tokens)) {}

    // What Run leaves for Emit. Its size must not depend on symbol values, or addresses would
    // shift from pass to pass.
    std::vector<uint8_t> Bytes;
    std::optional<int64_t> ListedValue; // EQU: the value the listing shows in place of an address

    void Run();

  private:
    TContext& Ctx;
    int LineIndex;
    std::vector<TToken> Tokens;
    size_t Pos = 0;
    int Depth = 0; // nesting of the expression being read

    // Counts one level of nesting for its lifetime; too deep a nesting stops the statement, so that no
    // line can exhaust the stack.
    struct TNest {
        explicit TNest(int& depth) : Depth(depth) {
            // Throws before counting. A constructor that throws runs no destructor, so the count
            // stays balanced. With the limit at 256, the 257th level is refused.
            if (Depth >= MaxNesting)
                throw TSyntaxError{"expression nests too deep (more than " + std::to_string(MaxNesting) +
                                   " levels)"};
            ++Depth;
        }
        ~TNest() { --Depth; }
        TNest(const TNest&) = delete;
        TNest& operator=(const TNest&) = delete;
        int& Depth;
    };

    // Clamped to the last token, which is End, so looking ahead near the end of the line gives End
    // again. The Accept methods match operators and words, so they cannot step past it.
    const TToken& Peek(size_t ahead = 0) const { return Tokens[std::min(Pos + ahead, Tokens.size() - 1)]; }
    bool IsOp(const TToken& t, std::string_view op) const { return t.Kind == TKind::Op && t.Text == op; }
    bool IsWord(const TToken& t, std::string_view word) const {
        return t.Kind == TKind::Ident && Upper(t.Text) == word;
    }
    bool AcceptOp(std::string_view op) {
        if (!IsOp(Peek(), op)) return false;
        ++Pos;
        return true;
    }
    bool AcceptWord(std::string_view word) {
        if (!IsWord(Peek(), word)) return false;
        ++Pos;
        return true;
    }
    void ExpectComma() {
        if (!AcceptOp(",")) throw TSyntaxError{"bad operand: expected ','"};
    }
    void ExpectEnd() {
        if (Peek().Kind != TKind::End) throw TSyntaxError{"bad operand: unexpected '" + Peek().Text + "'"};
    }

    void Define(const TToken& name, TValue value);
    TValue Lookup(const TToken& name);

    // One method for each precedence level, loosest first: OR and XOR, AND, NOT, plus and minus,
    // then multiplication, division and shifts, then the unary signs. So 1 + 2 SHL 3 is 1 + 16 =
    // 17. Each level calls the next tighter one, and a parenthesis in Primary starts again at
    // Expression.
    TValue Expression();
    TValue OrLevel();
    TValue AndLevel();
    TValue NotLevel();
    TValue AddLevel();
    TValue MulLevel();
    TValue Unary();
    TValue Primary();

    uint8_t Byte(TValue v);
    uint16_t Word(TValue v);
    int Register();
    int Pair(bool allowSp, bool allowPsw);
    void Instruction(const TMnemonic& m);
    void DefineBytes();
    void DefineWords();
};

void TStatement::Define(const TToken& name, TValue value) {
    std::string key = Upper(name.Text);
    // A reserved name is reported and not recorded, but the rest of the statement still runs.
    if (IsReserved(key)) {
        AddLineError(Ctx, "'" + name.Text + "' is a reserved word and cannot be a label");
        return;
    }
    TSymbol& s = Ctx.Symbols[key];
    // Already defined in this pass, so the name occurs twice. The first definition keeps its
    // value.
    if (s.Pass == Ctx.Pass) {
        AddLineError(Ctx, "duplicate label '" + name.Text + "' (first defined at " + Where(Ctx, s.LineIndex) +
                              ")");
        return;
    }
    // Compares with the pass just before. In a layout pass a difference asks for one more pass. In
    // the final pass it is an error only if nothing else has been reported: with X EQU Y and Y
    // undefined, X goes from unknown to a known 0 there, and Lookup has already named the real
    // cause.
    if (s.Pass == Ctx.Pass - 1 && (s.Known != value.Known || s.Value != value.V)) {
        Ctx.Changed = true;
        if (!Ctx.Final)
            Ctx.Unsettled = true;
        else if (Ctx.Out->Errors.empty() && Ctx.LineErrors.empty())
            AddLineError(Ctx, "the value of '" + name.Text + "' does not settle between passes");
    }
    // The first spelling is kept for the symbol table, though lookups ignore case.
    if (s.Name.empty()) s.Name = name.Text;
    s.Value = value.V;
    s.Known = value.Known;
    s.Pass = Ctx.Pass;
    s.LineIndex = LineIndex;
}

// Misuse of a register or reserved word throws, because it shows in the text and so stops every
// pass alike. A missing value depends on the pass and must not throw.
TValue TStatement::Lookup(const TToken& name) {
    std::string key = Upper(name.Text);
    if (RegisterIndex(key) >= 0 || key == "SP" || key == "PSW")
        throw TSyntaxError{"bad operand: register '" + name.Text + "' where a value is expected"};
    if (IsReserved(key)) throw TSyntaxError{"bad operand: unexpected '" + name.Text + "'"};
    auto it = Ctx.Symbols.find(key);
    // For a symbol defined further down, this is the value from the previous pass; one defined
    // above already has this pass's value.
    if (it != Ctx.Symbols.end() && it->second.Known) return {it->second.Value, true};
    if (Ctx.Final) {
        if (it == Ctx.Symbols.end())
            AddLineError(Ctx, "undefined label '" + name.Text + "'");
        else if (Ctx.OutOfPasses)
            AddLineError(Ctx, "too many passes: '" + name.Text + "' has no value after " +
                                  std::to_string(MaxLayoutPasses) +
                                  " passes (forward references nest too deep)");
        else
            AddLineError(Ctx, "'" + name.Text +
                                  "' has no value here: it depends on itself or on an undefined label");
        // After the error the value passes as a known 0, so the final pass can finish the
        // statement at its usual size.
        return {0, true};
    }
    return {0, false};
}

// Arithmetic runs on unsigned 64 bits so that no overflow is undefined; results read back as signed.
TValue Combine(TValue a, TValue b, int64_t v) { return {v, a.Known && b.Known}; }
int64_t Wrap(uint64_t v) { return int64_t(v); }
// Gives negative numbers their 16-bit form and leaves others whole: -2 becomes FFFE, while 12345H
// stays 12345H.
uint64_t Unsigned16(int64_t v) { return v < 0 ? uint64_t(v) & 0xFFFF : uint64_t(v); }

TValue TStatement::Expression() {
    TNest nest(Depth);
    return OrLevel();
}

TValue TStatement::OrLevel() {
    // OR and XOR share a level and group from the left: 1 OR 2 XOR 3 is (1 | 2) ^ 3 = 0.
    TValue a = AndLevel();
    for (;;) {
        if (AcceptWord("OR") || AcceptOp("|")) {
            TValue b = AndLevel();
            a = Combine(a, b, a.V | b.V);
        } else if (AcceptWord("XOR") || AcceptOp("^")) {
            TValue b = AndLevel();
            a = Combine(a, b, a.V ^ b.V);
        } else {
            return a;
        }
    }
}

TValue TStatement::AndLevel() {
    TValue a = NotLevel();
    while (AcceptWord("AND") || AcceptOp("&")) {
        TValue b = NotLevel();
        a = Combine(a, b, a.V & b.V);
    }
    return a;
}

TValue TStatement::NotLevel() {
    // NOT takes in a whole sum, unlike ~, which Unary binds tightly: NOT 1 + 1 is ~2 = -3, but ~1
    // + 1 is -2 + 1 = -1.
    if (AcceptWord("NOT")) {
        TNest nest(Depth);
        TValue a = NotLevel();
        return {~a.V, a.Known};
    }
    return AddLevel();
}

TValue TStatement::AddLevel() {
    TValue a = MulLevel();
    for (;;) {
        if (AcceptOp("+")) {
            TValue b = MulLevel();
            a = Combine(a, b, Wrap(uint64_t(a.V) + uint64_t(b.V)));
        } else if (AcceptOp("-")) {
            TValue b = MulLevel();
            a = Combine(a, b, Wrap(uint64_t(a.V) - uint64_t(b.V)));
        } else {
            return a;
        }
    }
}

TValue TStatement::MulLevel() {
    TValue a = Unary();
    for (;;) {
        if (AcceptOp("*")) {
            TValue b = Unary();
            a = Combine(a, b, Wrap(uint64_t(a.V) * uint64_t(b.V)));
        } else if (AcceptOp("/") || AcceptWord("MOD") || AcceptOp("%")) {
            // Tokens[Pos - 1] is the operator just accepted. It has to be read now, before Unary
            // moves Pos on.
            bool divide = IsOp(Tokens[Pos - 1], "/");
            TValue b = Unary();
            // An unknown divisor holds a placeholder 0, which would otherwise be reported as a
            // division by zero.
            if (!a.Known || !b.Known) {
                a = {0, false};
            } else if (b.V == 0) {
                // Reported without throwing; the result 0 lets the statement keep its size.
                AddLineError(Ctx, "division by zero");
                a = {0, true};
            } else if (b.V == -1) { // the one quotient that could overflow
                // The most negative value divided by -1 does not fit 64 signed bits, so the
                // quotient is an unsigned negation. Any remainder by -1 is 0.
                a = {divide ? Wrap(0 - uint64_t(a.V)) : 0, true};
            } else {
                // C++ division rounds toward zero: -7 / 2 is -3 and -7 MOD 2 is -1.
                a = {divide ? a.V / b.V : a.V % b.V, true};
            }
        } else if (AcceptWord("SHL") || AcceptOp("<<")) {
            TValue b = Unary();
            // Shifting by 64 or more, or by a negative count, is undefined in C++, so such counts
            // give 0.
            a = Combine(a, b, b.V < 0 || b.V >= 64 ? 0 : Wrap(uint64_t(a.V) << b.V));
        } else if (AcceptWord("SHR") || AcceptOp(">>")) {
            // A negative value shifts as its 16-bit form, as on the machine.
            TValue b = Unary();
            // -2 SHR 1 is FFFE >> 1 = 7FFF, not -1.
            a = Combine(a, b, b.V < 0 || b.V >= 64 ? 0 : int64_t(Unsigned16(a.V) >> b.V));
        } else {
            return a;
        }
    }
}

TValue TStatement::Unary() {
    if (!IsOp(Peek(), "-") && !IsOp(Peek(), "+") && !IsOp(Peek(), "~") && !IsWord(Peek(), "HIGH") &&
        !IsWord(Peek(), "LOW"))
        return Primary();
    // Taken after the test for an operator, so a plain operand costs no level while a long run of
    // signs is still bounded.
    TNest nest(Depth);
    if (AcceptOp("-")) {
        TValue a = Unary();
        return {Wrap(0 - uint64_t(a.V)), a.Known};
    }
    if (AcceptOp("+")) return Unary();
    if (AcceptOp("~")) {
        TValue a = Unary();
        return {~a.V, a.Known};
    }
    if (AcceptWord("HIGH")) {
        TValue a = Unary();
        // HIGH binds to the next operand alone: HIGH 1234H + 1 is 12H + 1 = 13H, and HIGH (1234H +
        // 1) is 12H.
        return {int64_t((Unsigned16(a.V) >> 8) & 0xFF), a.Known};
    }
    // The guard at the top leaves LOW as the one word possible here, so the result needs no check.
    AcceptWord("LOW");
    TValue a = Unary();
    return {a.V & 0xFF, a.Known};
}

TValue TStatement::Primary() {
    const TToken& t = Peek();
    switch (t.Kind) {
    case TKind::Number: ++Pos; return {t.Value, true};
    case TKind::String: {
        ++Pos;
        if (t.Text.empty() || t.Text.size() > 2)
            throw TSyntaxError{"bad operand: a string in an expression must have one or two characters"};
        int64_t v = 0;
        // The first character becomes the high byte: 'AB' is 4142H, which DW then stores as 42 41.
        for (char c : t.Text) v = v << 8 | static_cast<unsigned char>(c);
        return {v, true};
    }
    case TKind::Ident: ++Pos; return Lookup(t);
    case TKind::Op:
        // The start of the statement, the same for every operand in it: JMP $ jumps to itself.
        if (AcceptOp("$")) return {int64_t(Ctx.LineStart), true};
        if (AcceptOp("(")) {
            TValue v = Expression();
            if (!AcceptOp(")")) throw TSyntaxError{"bad operand: missing ')'"};
            return v;
        }
        throw TSyntaxError{"bad operand: unexpected '" + t.Text + "'"};
    case TKind::End: break;
    }
    throw TSyntaxError{"bad operand: a value is missing"};
}

// Takes signed and unsigned bytes alike, so -1 and 255 both give FF. A value out of range is
// reported and its low eight bits are used, which keeps the size unchanged.
uint8_t TStatement::Byte(TValue v) {
    if (v.Known && (v.V < -128 || v.V > 255))
        AddLineError(Ctx, "value " + std::to_string(v.V) + " out of range for a byte (-128..255)");
    return uint8_t(v.V);
}

uint16_t TStatement::Word(TValue v) {
    if (v.Known && (v.V < -32768 || v.V > 65535))
        AddLineError(Ctx, "value " + std::to_string(v.V) + " out of range for a word (-32768..65535)");
    return uint16_t(v.V);
}

int TStatement::Register() {
    const TToken& t = Peek();
    int r = t.Kind == TKind::Ident ? RegisterIndex(Upper(t.Text)) : -1;
    if (r < 0) throw TSyntaxError{"bad operand: expected a register (B, C, D, E, H, L, M or A)"};
    ++Pos;
    return r;
}

// SP and PSW share number 3, so the caller's flags decide which of them is allowed: PUSH PSW is C5
// | 3 << 4 = F5, and DAD SP is 09 | 3 << 4 = 39. H passes with both flags off, which is why LDAX
// and STAX check again.
int TStatement::Pair(bool allowSp, bool allowPsw) {
    std::string u = Peek().Kind == TKind::Ident ? Upper(Peek().Text) : "";
    int p = -1;
    if (u == "B" || u == "BC")
        p = 0;
    else if (u == "D" || u == "DE")
        p = 1;
    else if (u == "H" || u == "HL")
        p = 2;
    else if (u == "SP" && allowSp)
        p = 3;
    else if (u == "PSW" && allowPsw)
        p = 3;
    if (p < 0) {
        std::string allowed = allowSp ? "B, D, H or SP" : allowPsw ? "B, D, H or PSW" : "B or D";
        throw TSyntaxError{"bad operand: expected register pair " + allowed};
    }
    ++Pos;
    return p;
}

void TStatement::Instruction(const TMnemonic& m) {
    uint8_t op = m.Opcode;
    switch (m.Form) {
    case TForm::Implied: Bytes = {op}; break;
    case TForm::Mov: {
        int d = Register();
        ExpectComma();
        int s = Register();
        // 40 | 6 << 3 | 6 would be 76, the halt opcode.
        if (d == 6 && s == 6) throw TSyntaxError{"bad operand: MOV M,M does not exist (its opcode is HLT)"};
        Bytes = {uint8_t(op | d << 3 | s)};
        break;
    }
    case TForm::Mvi: {
        int r = Register();
        ExpectComma();
        Bytes = {uint8_t(op | r << 3), Byte(Expression())};
        break;
    }
    case TForm::RegMid: Bytes = {uint8_t(op | Register() << 3)}; break;
    case TForm::RegLow: Bytes = {uint8_t(op | Register())}; break;
    case TForm::Imm8: Bytes = {op, Byte(Expression())}; break;
    case TForm::Lxi: {
        int p = Pair(true, false);
        ExpectComma();
        uint16_t w = Word(Expression());
        // Words are stored low byte first: LXI H,0200H gives 21 00 02.
        Bytes = {uint8_t(op | p << 4), uint8_t(w), uint8_t(w >> 8)};
        break;
    }
    case TForm::Pair: Bytes = {uint8_t(op | Pair(true, false) << 4)}; break;
    case TForm::PushPop: Bytes = {uint8_t(op | Pair(false, true) << 4)}; break;
    case TForm::Ldax: {
        int p = Pair(false, false);
        if (p > 1) throw TSyntaxError{"bad operand: expected register pair B or D"};
        Bytes = {uint8_t(op | p << 4)};
        break;
    }
    case TForm::Word: {
        uint16_t w = Word(Expression());
        Bytes = {op, uint8_t(w), uint8_t(w >> 8)};
        break;
    }
    case TForm::Rst: {
        TValue v = Expression();
        if (v.Known && (v.V < 0 || v.V > 7))
            AddLineError(Ctx, "value " + std::to_string(v.V) + " out of range for RST (0..7)");
        // The number goes into bits 3 to 5: RST 7 is C7 | 38 = FF. Masking keeps a bad number from
        // spoiling the rest of the opcode.
        Bytes = {uint8_t(op | (v.V & 7) << 3)};
        break;
    }
    case TForm::Port: {
        TValue v = Expression();
        // Stricter than Byte: a port number may not be negative.
        if (v.Known && (v.V < 0 || v.V > 255))
            AddLineError(Ctx, "value " + std::to_string(v.V) + " out of range for a port (0..255)");
        Bytes = {op, uint8_t(v.V)};
        break;
    }
    }
    // Text after the operands throws although Bytes is already set; RunPass then clears it.
    ExpectEnd();
}

void TStatement::DefineBytes() {
    do {
        // A string on its own is its characters; in an expression it is a one- or two-character value.
        const TToken& t = Peek();
        const TToken& after = Peek(1);
        // One token of look-ahead decides: DB 'AB' stores 41 42, while DB 'A'+1 is an expression
        // and stores 42.
        if (t.Kind == TKind::String && (IsOp(after, ",") || after.Kind == TKind::End)) {
            Bytes.insert(Bytes.end(), t.Text.begin(), t.Text.end());
            ++Pos;
        } else {
            Bytes.push_back(Byte(Expression()));
        }
    } while (AcceptOp(","));
    ExpectEnd();
}

void TStatement::DefineWords() {
    do {
        uint16_t w = Word(Expression());
        Bytes.push_back(uint8_t(w));
        Bytes.push_back(uint8_t(w >> 8));
    } while (AcceptOp(","));
    ExpectEnd();
}

// Takes off the label first, then acts on the word after it. EQU and ORG come before the general
// label definition because they settle for themselves what the label is worth.
void TStatement::Run() {
    // The label: `name:` anywhere, `name EQU`/`name =`, or a plain name in the first column.
    std::optional<TToken> label;
    const TToken& first = Peek();
    if (first.Kind == TKind::Ident) {
        bool colon = IsOp(Peek(1), ":");
        bool equ = IsWord(Peek(1), "EQU") || IsOp(Peek(1), "=");
        // Mnemonics and directives are excepted, so code may start in the first column without
        // being taken for a label. A register name there is taken as one, and Define refuses it.
        bool columnOne =
            first.Column == 0 && !FindMnemonic(Upper(first.Text)) && !IsDirective(Upper(first.Text));
        if (colon || equ || columnOne) {
            label = first;
            // A colon is skipped along with the name; EQU or = stays to be read as the statement's
            // word.
            Pos += colon ? 2 : 1;
        }
    }

    const TToken& word = Peek();
    if (word.Kind == TKind::End) {
        if (label) Define(*label, {int64_t(Ctx.Pc), true});
        return;
    }
    std::string name = word.Kind == TKind::Ident ? Upper(word.Text) : word.Text;
    if (word.Kind != TKind::Ident && name != "=") throw TSyntaxError{"unknown mnemonic '" + word.Text + "'"};
    ++Pos;

    if (name == "EQU" || name == "=") {
        if (!label) throw TSyntaxError{"EQU needs a name"};
        TValue v{0, true};
        try {
            v = Expression();
            ExpectEnd();
        } catch (const TSyntaxError&) {
            // Otherwise each use of the name would add an undefined-label error to the one that
            // matters.
            Define(*label, v); // a name with a bad value still counts as defined
            throw;
        }
        if (!v.Known && !Ctx.Final) Ctx.Unsettled = true;
        Define(*label, v);
        ListedValue = v.V;
        return;
    }
    if (name == "ORG") {
        TValue v = Expression();
        ExpectEnd();
        // With no value yet the address stays where it was, and a further pass is asked for.
        if (!v.Known)
            Ctx.Unsettled = true;
        else if (v.V < 0 || v.V > 0xFFFF)
            AddLineError(Ctx, "value " + std::to_string(v.V) + " out of range for an address (0..65535)");
        else
            Ctx.Pc = Ctx.LineStart = uint32_t(v.V);
        // Defined after the move, so a label on an ORG line gets the new address.
        if (label) Define(*label, {int64_t(Ctx.Pc), true});
        return;
    }

    if (label) Define(*label, {int64_t(Ctx.Pc), true});
    if (const TMnemonic* m = FindMnemonic(name)) {
        Instruction(*m);
    } else if (name == "DB") {
        DefineBytes();
    } else if (name == "DW") {
        DefineWords();
    } else if (name == "DS") {
        // DS moves the address without writing or marking bytes, so code placed over the reserved
        // space is not reported as an overlap.
        TValue v = Expression();
        ExpectEnd();
        if (!v.Known)
            Ctx.Unsettled = true;
        else if (v.V < 0 || v.V > 0x10000)
            AddLineError(Ctx, "value " + std::to_string(v.V) + " out of range for DS (0..65536)");
        else if (Ctx.Pc + uint32_t(v.V) > 0x10000)
            AddLineError(Ctx, "DS runs past 0FFFFH");
        else
            Ctx.Pc += uint32_t(v.V);
    } else if (name == "END") {
        if (Peek().Kind != TKind::End) {
            uint16_t entry = Word(Expression());
            ExpectEnd();
            // The operand is evaluated in every pass, but the entry address is stored once the
            // symbols have their final values.
            if (Ctx.Final) Ctx.Out->Entry = entry;
        }
        // RunPass finishes this line and then stops, so later lines are neither assembled nor
        // listed.
        Ctx.Ended = true;
    } else if (name == "INCLUDE") {
        // AddFile handles lines that begin with INCLUDE and a space; one with a label before it
        // ends up here.
        throw TSyntaxError{"INCLUDE must stand alone on its line"};
    } else {
        throw TSyntaxError{"unknown mnemonic '" + word.Text + "'"};
    }
}

// ---- Passes --------------------------------------------------------------------------------------

void Emit(TContext& ctx, int lineIndex, const std::vector<uint8_t>& bytes) {
    // In layout passes just the count of bytes matters, and the address moves on below.
    if (ctx.Final && !bytes.empty()) {
        TAssembly& out = *ctx.Out;
        const TLine& line = ctx.Source.Lines[size_t(lineIndex)];
        // The index this chunk will have once pushed; Owner records it during the loop, ahead of
        // the push.
        auto chunkIndex = int32_t(out.Chunks.size());
        TChunk chunk{uint16_t(ctx.Pc), 0, ctx.Source.Files[size_t(line.File)], line.Number};
        bool overlapReported = false;
        for (size_t i = 0; i < bytes.size(); ++i) {
            uint32_t a = ctx.Pc + uint32_t(i);
            if (a > 0xFFFF) {
                AddLineError(ctx, "code runs past 0FFFFH");
                break;
            }
            ++chunk.Size;
            // The byte written first stays. The overlap is reported once for the statement, and
            // the skipped bytes still count in the chunk's size.
            if (out.Written[a]) {
                if (!overlapReported) {
                    const TChunk& other = out.Chunks[size_t(ctx.Owner[a])];
                    AddLineError(ctx, "code overlaps code at " + Hex4(a) + "H written by " + other.File +
                                          ":" + std::to_string(other.Line));
                    overlapReported = true;
                }
                continue;
            }
            out.Memory[a] = bytes[i];
            out.Written[a] = true;
            ctx.Owner[a] = chunkIndex;
        }
        // At 10000H the start would have been cut to 0, but the loop breaks before counting a
        // byte, so no such chunk is stored.
        if (chunk.Size > 0) out.Chunks.push_back(std::move(chunk));
    }
    ctx.Pc += uint32_t(bytes.size());
}

// Listing row: line number, address (or `=value` for EQU), up to four bytes a row, the source line.
void ListLine(TContext& ctx, int lineIndex, uint32_t address, bool hasAddress, const TStatement* st) {
    const TLine& line = ctx.Source.Lines[size_t(lineIndex)];
    std::string& out = ctx.Out->Listing;
    const std::vector<uint8_t> none;
    const std::vector<uint8_t>& bytes = st ? st->Bytes : none;
    char buf[64];
    size_t i = 0;
    // Runs at least once, so a line without bytes still gets a row. Six bytes take two rows, the
    // second showing the address plus 4.
    do {
        std::string field;
        if (i == 0 && st && st->ListedValue)
            field = "=" + Hex4(*st->ListedValue);
        else if (hasAddress)
            field = " " + Hex4(address + i);
        std::string hex;
        for (size_t k = i; k < std::min(bytes.size(), i + 4); ++k) {
            std::snprintf(buf, sizeof buf, "%s%02X", k == i ? "" : " ", bytes[k]);
            hex += buf;
        }
        if (i == 0)
            std::snprintf(buf, sizeof buf, "%5d %-5s  %-11s  ", line.Number, field.c_str(), hex.c_str());
        else
            std::snprintf(buf, sizeof buf, "%5s %-5s  %-11s", "", field.c_str(), hex.c_str());
        out += buf;
        if (i == 0) out += line.Text;
        while (!out.empty() && out.back() == ' ') out.pop_back();
        out += '\n';
        i += 4;
    } while (i < bytes.size());
    for (const std::string& cause : ctx.LineErrors) out += "***** error: " + cause + "\n";
}

void RunPass(TContext& ctx) {
    // The symbols are left alone here; they carry the previous pass's values into this one.
    ctx.Pc = 0;
    ctx.Ended = false;
    ctx.Unsettled = false;
    // Starts at the main file, so no heading is printed until the listing enters an INCLUDE file;
    // returning prints one as well.
    int lastFile = 0;
    for (size_t index = 0; index < ctx.Source.Lines.size() && !ctx.Ended; ++index) {
        const TLine& line = ctx.Source.Lines[index];
        ctx.LineErrors.clear();
        ctx.LineStart = ctx.Pc;
        std::optional<TStatement> st;
        try {
            if (!line.Error.empty()) {
                // Faults found while reading the files join the path of syntax errors, so they are
                // listed and reported at their own line.
                throw TSyntaxError{line.Error};
            } else if (!line.Include) {
                st.emplace(ctx, int(index), Lex(line.Text));
                st->Run();
            }
        } catch (const TSyntaxError& e) {
            AddLineError(ctx, e.Cause);
            // Drops the part built before the error, such as the first two bytes of DB 1,2,+, so a
            // stopped statement has size 0 in every pass.
            if (st) st->Bytes.clear();
        }
        // Must be taken before Emit moves Pc. DS has moved Pc already, so its row uses LineStart;
        // ORG has set both to the new address.
        uint32_t start = st && !st->Bytes.empty() ? ctx.Pc : ctx.LineStart;
        if (st) Emit(ctx, int(index), st->Bytes);
        if (!ctx.Final) continue;
        if (line.File != lastFile) {
            ctx.Out->Listing += "; " + ctx.Source.Files[size_t(line.File)] + "\n";
            lastFile = line.File;
        }
        std::string_view text = Trim(line.Text);
        bool hasAddress = !line.Include && !text.empty() && text[0] != ';';
        // Has to come before the loop below, which moves the causes out of LineErrors.
        ListLine(ctx, int(index), start, hasAddress, st ? &*st : nullptr);
        for (std::string& cause : ctx.LineErrors)
            ctx.Out->Errors.push_back({ctx.Source.Files[size_t(line.File)], line.Number, std::move(cause)});
    }
}

// A source file as read, or why it was not.
struct TUserFile {
    std::optional<std::string> Text;
    std::string Error; // e.g. "is a directory"
    bool TooLarge = false;
};

TUserFile ReadSource(const std::string& path, const TAssembleOptions& options, size_t maxBytes) {
    // A reader supplied in the options replaces the file system; without one the file is read with
    // the limit applied.
    if (!options.ReadFile) {
        TFileData data = ReadFileBounded(path, maxBytes);
        if (!data.Ok()) return {std::nullopt, data.Reason, data.TooLarge};
        return {std::move(data.Data), {}, false};
    }
    TUserFile file{options.ReadFile(path), {}, false};
    // The supplied reader is not told the limit, so its result is measured afterwards.
    if (file.Text && file.Text->size() > maxBytes) file = {std::nullopt, {}, true};
    return file;
}

std::string SourceTooLarge(size_t maxBytes) {
    // Whole megabytes are shown as such, 1048576 as 1 MB; other limits are given in bytes.
    std::string amount = maxBytes % (1u << 20) == 0 ? std::to_string(maxBytes >> 20) + " MB"
                                                    : std::to_string(maxBytes) + " bytes";
    return "the source with its INCLUDE files is too large (more than " + amount + ")";
}

// "cannot read ...", with the reason where there is one.
std::string CannotRead(const std::string& what, const TUserFile& file, size_t maxBytes) {
    if (file.TooLarge) return SourceTooLarge(maxBytes);
    return "cannot read " + what + (file.Error.empty() ? "" : ": " + file.Error);
}

// What tells two names of one file apart from two files: the path with links and dots resolved.
std::string IncludeKey(const std::string& path) {
    std::error_code ignored;
    // Accepts paths that do not exist, as names served by a supplied reader may not. On an error
    // it returns an empty path, and the lexically tidied name is used.
    std::filesystem::path canonical = std::filesystem::weakly_canonical(path, ignored);
    return (canonical.empty() ? std::filesystem::path(path).lexically_normal() : canonical).string();
}

// The file name of an `INCLUDE name` line (quoted or not), or nothing when the line is no INCLUDE.
std::optional<std::string> IncludeName(std::string_view raw) {
    std::string_view rest = Trim(raw);
    // The character after the word must be a space, so a label such as INCLUDED is not mistaken
    // for it. A bare INCLUDE gives an empty name, which AddFile reports.
    if (rest.size() < 7 || Upper(rest.substr(0, 7)) != "INCLUDE" ||
        (rest.size() > 7 && !std::isspace(rest[7])))
        return std::nullopt;
    rest = Trim(rest.substr(7));
    if (!rest.empty() && (rest[0] == '\'' || rest[0] == '"')) {
        size_t close = rest.find(rest[0], 1);
        // Without a closing quote the rest of the line is the name; with one, what follows it is
        // ignored.
        return std::string(rest.substr(1, close == std::string_view::npos ? close : close - 1));
    }
    return std::string(Trim(rest.substr(0, rest.find(';'))));
}

// Splits the text into lines and puts the lines of every INCLUDE file after the INCLUDE line.
void AddFile(TSource& source, std::string_view text, const std::string& fileName,
             const TAssembleOptions& options) {
    // A UTF-8 byte-order mark, which some editors put first, is no part of the text.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    int file = int(source.Files.size());
    source.Files.push_back(fileName);
    // Pushed here and popped at the end, so the list holds just the files now open. Including one
    // file twice in a row is therefore allowed, while a cycle is caught.
    source.Nesting.push_back(IncludeKey(fileName));
    source.Bytes += text.size();
    int number = 0;
    size_t pos = 0;
    while (pos < text.size() && !source.Full) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view raw = text.substr(pos, end - pos);
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        pos = end + 1;
        source.Lines.push_back({file, ++number, std::string(raw), false, {}});
        TLine& line = source.Lines.back();
        // The line past the limit is kept so that it can carry the error. Full then stops the
        // loops of all the enclosing files too.
        if (source.Lines.size() > options.MaxSourceLines) {
            line.Error =
                "the source is too long (more than " + std::to_string(options.MaxSourceLines) + " lines)";
            source.Full = true;
            break;
        }

        std::optional<std::string> name = IncludeName(raw);
        if (!name) continue;
        line.Include = true;
        if (name->empty()) {
            line.Error = "INCLUDE needs a file name";
            continue;
        }
        if (source.Nesting.size() > size_t(MaxIncludeDepth)) {
            line.Error = "INCLUDE files nest too deep";
            continue;
        }
        std::filesystem::path path(*name);
        // A relative name is resolved from the folder of the file that includes it, not from the
        // working directory.
        if (path.is_relative()) path = std::filesystem::path(fileName).parent_path() / path;
        std::string key = IncludeKey(path.string());
        if (std::find(source.Nesting.begin(), source.Nesting.end(), key) != source.Nesting.end()) {
            line.Error = "'" + path.string() + "' includes itself (it is being included already)";
            continue;
        }
        // The limit covers all files together, so this one may use what the others have left.
        TUserFile included = ReadSource(path.string(), options, options.MaxSourceBytes - source.Bytes);
        if (!included.Text) {
            line.Error = CannotRead("include file '" + path.string() + "'", included, options.MaxSourceBytes);
            continue;
        }
        // The call appends to Lines and may reallocate it, so `line` must not be used after this
        // point.
        AddFile(source, *included.Text, path.string(), options);
    }
    source.Nesting.pop_back();
}

} // namespace

std::string EscapeControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        // Bytes from 80H up pass unchanged, which keeps UTF-8 names readable; a newline becomes
        // \x0A, so a message stays on one line.
        if (byte < 0x20 || byte == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(byte));
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

std::string FormatError(const TAsmError& error) {
    return EscapeControls(error.File + ":" + std::to_string(error.Line) + ": error: " + error.Cause);
}

TAssembly Assemble(std::string_view source, std::string_view fileName, const TAssembleOptions& options) {
    TAssembly out;
    TContext ctx;
    ctx.Out = &out;
    if (source.size() > options.MaxSourceBytes) {
        out.Errors.push_back({std::string(fileName), 0, SourceTooLarge(options.MaxSourceBytes)});
        return out;
    }
    AddFile(ctx.Source, source, std::string(fileName), options);

    // Layout passes until the values settle, or stop changing (an undefined label or a symbol defined
    // through itself never settles; the final pass reports it), or the passes run out.
    for (ctx.Pass = 0;; ++ctx.Pass) {
        // Pass 0 has nothing to compare with and counts as changed, so an unsettled first pass is
        // followed by another.
        ctx.Changed = ctx.Pass == 0;
        RunPass(ctx);
        // With A EQU B, B EQU C, C EQU 5, pass 0 learns C, pass 1 B and pass 2 A; pass 3 changes
        // nothing and ends the loop. An undefined name ends it too: unsettled, yet unchanged.
        if (!ctx.Unsettled || !ctx.Changed) break;
        if (ctx.Pass + 1 >= MaxLayoutPasses) {
            ctx.OutOfPasses = true;
            break;
        }
    }
    // The final pass needs a number of its own, or Define would take each symbol for a duplicate.
    ++ctx.Pass;
    ctx.Final = true;
    ctx.Owner.assign(0x10000, -1);
    RunPass(ctx);

    out.Files = ctx.Source.Files;
    if (!ctx.Symbols.empty()) out.Listing += "\nSymbols:\n";
    // Holds pointers into ctx.Symbols, which is not modified from here on.
    std::map<std::string, const TSymbol*, TNoCaseLess> sorted;
    for (const auto& [key, s] : ctx.Symbols)
        if (s.Pass == ctx.Pass) sorted.emplace(s.Name, &s);
    for (const auto& [name, s] : sorted) {
        out.Symbols.emplace(name, s->Value);
        char buf[32];
        std::snprintf(buf, sizeof buf, "  %04X  ", unsigned(s->Value & 0xFFFF));
        out.Listing += buf + name + "\n";
    }
    return out;
}

TAssembly AssembleFile(const std::string& path, const TAssembleOptions& options) {
    TUserFile file = ReadSource(path, options, options.MaxSourceBytes);
    if (!file.Text) {
        TAssembly out;
        out.Errors.push_back({path, 0, CannotRead("the source file", file, options.MaxSourceBytes)});
        return out;
    }
    // The path serves as the file name, so INCLUDE names are resolved from its folder.
    return Assemble(*file.Text, path, options);
}

} // namespace qel::assembler
