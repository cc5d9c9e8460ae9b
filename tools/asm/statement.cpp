// SPDX-License-Identifier: MIT
// One statement: its label and mnemonic, its operands' expressions, the instruction's bytes and the
// data, symbol and layout directives.
#include "tools/asm/state.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

namespace qel::assembler {

// ---- Mnemonics and reserved words ----------------------------------------------------------------

namespace {

// Assembles one statement at a time. ScanHead splits the text into label, word and operand start;
// RunStatement drops the accepted do-nothing directives, lexes the operands and lets a TStatement
// define symbols and build bytes or move Pc. Operands go through a recursive-descent evaluator
// whose values carry a Known flag, so a layout pass can go on past a forward reference. Range and
// symbol errors are mostly recorded while the statement continues; syntax errors are thrown as
// TSyntaxError. Symbols, Pc and the pass flags live in the shared TContext, and ScanHead must run
// first because its columns tell where to lex.
enum class TForm { Implied, Mov, Mvi, RegMid, RegLow, Imm8, Lxi, Pair, PushPop, Ldax, Word, Rst, Port };

} // namespace

// Form tells Instruction which operands to read and where their bits go in Opcode. The type stands
// outside the unnamed namespace because state.h declares FindMnemonic as returning it.
struct TMnemonic {
    std::string_view Name;
    TForm Form;
    uint8_t Opcode;
};

namespace {

// Forms with a register operand hold the opcode for register or pair number 0, so Instruction can
// OR the number in: INR is listed as 04H, and INR A becomes 04H | 7 << 3 = 3CH. A new entry must
// leave those bits clear.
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

// Every directive, those that do nothing in one absolute image and those refused among them.
constexpr std::string_view Directives[] = {
    "ORG",      "EQU",    "SET",   "DEFL",    "DB",       "DW",      "DS",     "DEFB",  "DEFW",   "DEFS",
    "DEFM",     "DC",     "END",   "INCLUDE", "MACRO",    "ENDM",    "LOCAL",  "REPT",  "IRP",    "IRPC",
    "EXITM",    "IF",     "IFT",   "IFE",     "IFF",      "IFDEF",   "IFNDEF", "IFB",   "IFNB",   "IFIDN",
    "IFDIF",    "ELSE",   "ENDIF", "TITLE",   "SUBTTL",   "PAGE",    "EJECT",  "NAME",  "SPACE",  ".8080",
    "ASEG",     "CSEG",   "DSEG",  "COMMON",  "PUBLIC",   "ENTRY",   "GLOBAL", "EXTRN", "EXT",    "EXTERNAL",
    ".LIST",    ".XLIST", ".SALL", ".LALL",   ".XALL",    ".CREF",   ".XCREF", ".Z80",  ".RADIX", ".PRINTX",
    ".COMMENT", "IF1",    "IF2",   ".PHASE",  ".DEPHASE", ".REQUEST"};
// The position is the register's 3-bit code in 8080 opcodes, so the order is fixed: M is 6 and A
// is 7.
constexpr std::string_view Registers[] = {"B", "C", "D", "E", "H", "L", "M", "A"};
// Names no symbol may take: the registers and the operator words.
constexpr std::string_view OtherReserved[] = {"SP",  "PSW", "BC",  "DE",  "HL",  "AND",  "OR",
                                              "XOR", "NOT", "MOD", "SHL", "SHR", "HIGH", "LOW",
                                              "EQ",  "NE",  "LT",  "LE",  "GT",  "GE",   "NUL"};

// Returns the 3-bit code, or -1 when the name is no register. The comparison is exact, so the name
// must be in upper case.
int RegisterIndex(std::string_view upper) {
    auto it = std::find(std::begin(Registers), std::end(Registers), upper);
    return it == std::end(Registers) ? -1 : int(it - std::begin(Registers));
}

} // namespace

// Looks the name up in an index built on the first call. Its keys and pointers refer to the
// constant table, so a result stays valid for the whole run; null means the word is no mnemonic.
const TMnemonic* FindMnemonic(std::string_view upper) {
    static const std::unordered_map<std::string_view, const TMnemonic*> byName = [] {
        std::unordered_map<std::string_view, const TMnemonic*> map;
        for (const TMnemonic& m : Mnemonics) map.emplace(m.Name, &m);
        return map;
    }();
    auto it = byName.find(upper);
    return it == byName.end() ? nullptr : it->second;
}

// Being listed does not mean that the word is carried out: Directive still refuses some of them.
bool IsDirective(std::string_view upper) {
    static const std::unordered_set<std::string_view> words(std::begin(Directives), std::end(Directives));
    return words.count(upper) != 0;
}

// Mnemonics and directives are not covered, so Define accepts such a name as a label; SPACE DB ' '
// depends on that.
bool IsReservedName(std::string_view upper) {
    if (upper.size() > 4) return false; // PSW, HIGH and the rest: none is longer
    return RegisterIndex(upper) >= 0 ||
           std::find(std::begin(OtherReserved), std::end(OtherReserved), upper) != std::end(OtherReserved);
}

// A local name is joined to the last global label: .loop after Start is stored as START.LOOP. The
// key therefore depends on where the statement stands, and .loop after another global label is
// another symbol.
std::string SymbolKey(const TContext& ctx, std::string_view name) {
    return Upper(name.starts_with('.') ? ctx.LastGlobal + std::string(name) : std::string(name));
}

// Symbols of earlier passes stay in the table, so finding one is not enough: its Pass must be the
// present one, which means its definition has already been met in this pass.
bool IsDefinedHere(const TContext& ctx, std::string_view name) {
    auto it = ctx.Symbols.find(SymbolKey(ctx, name));
    return it != ctx.Symbols.end() && it->second.Pass == ctx.Pass;
}

// ---- The head of a statement ---------------------------------------------------------------------

namespace {

size_t SkipBlanks(std::string_view text, size_t i) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    return i;
}

// Macros take part, so a first-column word that was read as a label is read as a call once a macro
// of that name exists.
bool IsKnownWord(const TContext& ctx, const std::string& upper) {
    return FindMnemonic(upper) || IsDirective(upper) || ctx.Macros.count(upper);
}

// Words that take the name before them as theirs, wherever that name stands.
bool TakesName(std::string_view upper) {
    return upper == "EQU" || upper == "SET" || upper == "DEFL" || upper == "MACRO";
}

} // namespace

// The label: `name:` (or `name::`) anywhere, the name of EQU, =, SET, DEFL or MACRO, or a plain name in
// the first column that is no mnemonic, directive or macro, or a directive's name before a mnemonic.
THead ScanHead(const TContext& ctx, std::string_view text) {
    THead head;
    size_t i = SkipBlanks(text, 0);
    auto [first, afterFirst] = ScanName(text, i);
    // The text is blank or starts with something that is no name. RestColumn is left on that
    // character so that Run can report it.
    if (first.empty()) {
        head.RestColumn = i;
        if (i < text.size() && text[i] == '=') {
            head.Word = "=";
            head.WordColumn = i;
            head.RestColumn = i + 1;
        }
        return head;
    }
    size_t next = SkipBlanks(text, afterFirst);
    // Two names are scanned before anything is decided, since the second can settle what the first
    // is: in an indented COUNT EQU 5 it is EQU that makes COUNT a label.
    auto [second, afterSecond] = ScanName(text, next);
    std::string firstUpper = Upper(first), secondUpper = Upper(second);
    bool colon = next < text.size() && text[next] == ':';
    bool named = (next < text.size() && text[next] == '=') || TakesName(secondUpper);
    // In the first column a directive's name followed by a mnemonic is a label (SPACE DB ' ').
    bool columnOne =
        i == 0 && (!IsKnownWord(ctx, firstUpper) ||
                   (IsDirective(firstUpper) && !secondUpper.empty() && IsKnownWord(ctx, secondUpper)));
    // Without a label the word is the first name itself; with one it is whatever follows the label
    // and its colons.
    size_t wordAt = i;
    if (colon || named || columnOne) {
        head.Label = first;
        head.LabelColumn = i;
        // Steps over one colon, and the comparison adds 1 more when a second follows it.
        wordAt = colon ? next + 1 + (next + 1 < text.size() && text[next + 1] == ':') : next;
        wordAt = SkipBlanks(text, wordAt);
    }
    if (wordAt < text.size() && text[wordAt] == '=') {
        head.Word = "=";
        head.WordColumn = wordAt;
        head.RestColumn = wordAt + 1;
        return head;
    }
    auto [word, afterWord] = ScanName(text, wordAt);
    head.Word = Upper(word);
    head.WordColumn = wordAt;
    // After a label with no word behind it, RestColumn stays on the next character, where Run
    // looks for leftovers.
    head.RestColumn = word.empty() ? wordAt : afterWord;
    return head;
}

// ---- One statement -------------------------------------------------------------------------------

namespace {

// A number on its way through the expression levels. While Known is false, V is a placeholder:
// operators may still compute with it, but the range checks skip it.
struct TValue {
    int64_t V = 0;
    bool Known = true;
    bool Address = false; // made of a label or $: an address rather than a number
};

// Holds the operand tokens of one statement and a read position that moves forward. The level
// methods call one another from the loosest operator to the tightest, OrLevel down to Primary, and
// a parenthesis leads back to Expression. So 1+2*3 EQ 7 is read as (1+(2*3)) EQ 7 and gives -1.
class TStatement {
  public:
    TStatement(TContext& ctx, std::vector<TToken> tokens) : Ctx(ctx), Tokens(std::move(tokens)) {}

    TStatementResult Result;

    void Run(const THead& head);
    TValue Expression();
    // IF, REPT: every name must be defined above.
    bool Fixed = false;
    // Called once the operands have been read; without it the 5 in RET 5 would go unnoticed.
    void ExpectEnd() {
        if (Peek().Kind != TKind::End)
            throw TSyntaxError{"bad operand: unexpected '" + Peek().Text + "'", long(Peek().Column)};
    }

  private:
    TContext& Ctx;
    std::vector<TToken> Tokens;
    size_t Pos = 0;
    int Depth = 0;               // nesting of the expression being read
    size_t LastStart = 0;        // the column of the last whole expression read, for its range errors
    bool RegisterValues = false; // a register operand given as an expression: B is 0, .. A is 7

    // Counts one level of nesting for its lifetime; too deep a nesting stops the statement, so that no
    // line can exhaust the stack.
    struct TNest {
        explicit TNest(int& depth) : Depth(depth) {
            // The test comes before the increment because a constructor that throws gets no
            // destructor call, so Depth must not have been raised yet. With a limit of 256, the
            // 257th level is refused.
            if (Depth >= MaxNesting)
                throw TSyntaxError{"expression nests too deep (more than " + std::to_string(MaxNesting) +
                                   " levels)"};
            ++Depth;
        }
        ~TNest() { --Depth; }
        // A copy would lower Depth a second time when it went out of scope.
        TNest(const TNest&) = delete;
        TNest& operator=(const TNest&) = delete;
        int& Depth;
    };

    // The index is held at the last token, so looking past the end keeps giving that one. The
    // parser relies on the list not being empty and on its last token being End.
    const TToken& Peek(size_t ahead = 0) const { return Tokens[std::min(Pos + ahead, Tokens.size() - 1)]; }
    bool IsOp(const TToken& t, std::string_view op) const { return t.Kind == TKind::Op && t.Text == op; }
    bool IsWord(const TToken& t, std::string_view word) const {
        return t.Kind == TKind::Ident && t.Key == word;
    }
    // Moves on only when the token matches, so a caller can try one operator after another without
    // stepping back.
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
        if (!AcceptOp(",")) throw TSyntaxError{"bad operand: expected ','", long(Peek().Column)};
    }
    bool AtEnd() const { return Peek().Kind == TKind::End; }

    TValue Lookup(const TToken& name);
    TValue OrLevel();
    TValue AndLevel();
    TValue NotLevel();
    TValue RelationLevel();
    TValue AddLevel();
    TValue MulLevel();
    TValue Unary();
    TValue Primary();

    uint8_t Byte(TValue v);
    uint16_t Word(TValue v);
    int Register();
    int Pair(bool allowSp, bool allowPsw);
    void Instruction(const TMnemonic& m);
    void DefineBytes(bool lastHigh);
    void DefineWords();
    void DefineSpace(const std::string& word);
    void Directive(const THead& head);
};

} // namespace

// Enters a symbol for the current pass. A reserved or duplicate name is reported and the stored
// value is left as it was. Otherwise the value is compared with that of the pass before, which is
// how the passes learn that addresses still move. Place must already point at the statement, since
// it is recorded as the place of definition.
void Define(TContext& ctx, const std::string& written, size_t column, int64_t value, bool known, bool address,
            TSymbolKind kind) {
    std::string key = SymbolKey(ctx, written);
    std::string name = written.starts_with('.') ? ctx.LastGlobal + written : written;
    if (IsReservedName(Upper(written))) {
        AddLineError(ctx, "'" + written + "' is a reserved word and cannot be a label", long(column));
        return;
    }
    TSymbol& s = ctx.Symbols[key];
    // SET over SET may repeat within a pass; SET over a label or an EQU of the same pass is a
    // duplicate like any other.
    bool redefinable = kind == TSymbolKind::Set && s.Kind == TSymbolKind::Set;
    if (s.Pass == ctx.Pass && !redefinable) {
        AddLineError(
            ctx, "duplicate label '" + written + "' (first defined at " + Where(ctx, s.File, s.Line) + ")",
            long(column));
        return;
    }
    // A label at 0105H in one pass and 0106H in the next counts as changed. SET is left out
    // because its value may differ from line to line anyway. While Pass is 0, a symbol just
    // created, whose Pass is -1, also meets this test, so a known value for it counts as a change.
    if (kind != TSymbolKind::Set && s.Pass == ctx.Pass - 1 && (s.Known != known || s.Value != value)) {
        ctx.Changed = true;
        // In the final pass a difference is an error, but it is reported only if nothing else was,
        // as another error can itself shift values.
        if (!ctx.Final)
            ctx.Unsettled = true;
        else if (ctx.Out->Errors.empty() && ctx.LineErrors.empty())
            AddLineError(ctx, "the value of '" + written + "' does not settle between passes", long(column));
    }
    // A later SET in the same pass keeps the spelling of the first.
    if (s.Name.empty() || s.Pass != ctx.Pass) s.Name = name;
    s.Value = value;
    s.Known = known;
    s.Address = address;
    s.Kind = kind;
    s.Pass = ctx.Pass;
    s.File = ctx.Place.File;
    s.Line = ctx.Place.Line;
    // Only a global label opens a new scope for local names; an EQU or SET between it and a .name
    // leaves the scope alone.
    if (kind == TSymbolKind::Label && !written.starts_with('.')) ctx.LastGlobal = written;
}

// The address is the current Pc, so a caller has to define the label before it moves Pc. ORG does
// the reverse, and its label gets the new address.
void DefineLabel(TContext& ctx, const std::string& name, size_t column) {
    Define(ctx, name, column, int64_t(ctx.Pc), true, true, TSymbolKind::Label);
}

// Gives a name's value by the state of the statement: registers count as numbers only while
// RegisterValues is on, and Fixed accepts only names already defined in this pass. Otherwise a
// forward reference takes its value from an earlier pass, and the final pass reports a name that
// has none.
TValue TStatement::Lookup(const TToken& name) {
    const std::string& upper = name.Key;
    int reg = RegisterIndex(upper);
    // SP and PSW share number 6, which Pair halves to the code 3.
    if (RegisterValues && (reg >= 0 || upper == "SP" || upper == "PSW")) return {reg >= 0 ? reg : 6, true};
    if (reg >= 0 || upper == "SP" || upper == "PSW")
        throw TSyntaxError{"bad operand: register '" + name.Text + "' where a value is expected",
                           long(name.Column)};
    if (IsReservedName(upper))
        throw TSyntaxError{"bad operand: unexpected '" + name.Text + "'", long(name.Column)};
    auto it = Ctx.Symbols.find(SymbolKey(Ctx, name.Text));
    bool here = it != Ctx.Symbols.end() && it->second.Pass == Ctx.Pass;
    if (Fixed && !here)
        throw TSyntaxError{"'" + name.Text +
                               (it == Ctx.Symbols.end() ? "' is undefined"
                                                        : "' is defined further down; a condition or count "
                                                          "needs values known where it stands"),
                           long(name.Column)};
    // Ahead of the first SET of this pass the table still holds the last SET of an earlier one.
    // That value does not apply here, so 0 stands in for it.
    if (it != Ctx.Symbols.end() && it->second.Kind == TSymbolKind::Set && !here) {
        if (Ctx.Final)
            AddLineError(Ctx, "'" + name.Text + "' is used before its first SET", long(name.Column));
        return {0, Ctx.Final};
    }
    // A forward reference is answered with the value of an earlier pass; Define notices if that
    // value then changes.
    if (it != Ctx.Symbols.end() && it->second.Known) return {it->second.Value, true, it->second.Address};
    if (Ctx.Final) {
        if (it == Ctx.Symbols.end())
            AddLineError(Ctx, "undefined label '" + name.Text + "'", long(name.Column));
        else if (Ctx.OutOfPasses)
            AddLineError(Ctx,
                         "too many passes: '" + name.Text + "' has no value after " +
                             std::to_string(MaxLayoutPasses) + " passes (forward references nest too deep)",
                         long(name.Column));
        else
            AddLineError(
                Ctx, "'" + name.Text + "' has no value here: it depends on itself or on an undefined label",
                long(name.Column));
        // The error is already recorded, so 0 is passed on as known. An EQU built on it is then
        // stored as known too, and uses of it further down do not add errors of their own.
        return {0, true};
    }
    // No error in a layout pass, since the definition may still follow.
    return {0, false};
}

namespace {

// Arithmetic runs on unsigned 64 bits so that no overflow is undefined; results read back as signed.
TValue Combine(TValue a, TValue b, int64_t v) { return {v, a.Known && b.Known}; }

// NOT and ~ of a 16-bit value stay a 16-bit value: NOT 0FFFFH is 0 (FALSE EQU NOT TRUE), NOT 0 is -1.
int64_t Complement(int64_t v) {
    // For 8000H, r is -32769, below what a word accepts, so it becomes 7FFFH. For 7FFFH, r is
    // -32768 and stays.
    int64_t r = ~v;
    return r < -32768 && v >= 0 && v <= 0xFFFF ? r & 0xFFFF : r;
}
int64_t Wrap(uint64_t v) { return int64_t(v); }
// -2 becomes 0FFFEH. A value that is not negative passes unchanged even above 0FFFFH, which is why
// RelationLevel masks again.
uint64_t Unsigned16(int64_t v) { return v < 0 ? uint64_t(v) & 0xFFFF : uint64_t(v); }

} // namespace

TValue TStatement::Expression() {
    // Only the outermost call records the column, so a range error for (1+2)*200 points to the
    // start of the operand and not into the parentheses.
    if (Depth == 0) LastStart = Peek().Column;
    TNest nest(Depth);
    return OrLevel();
}

// OR and XOR share one level and run from left to right: 1 OR 1 XOR 1 is (1 OR 1) XOR 1 = 0.
TValue TStatement::OrLevel() {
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
        // Combine leaves Address false, so a masked label such as LAB AND 0FFH counts as a number.
        a = Combine(a, b, a.V & b.V);
    }
    return a;
}

// NOT binds more loosely than the relations, so NOT A EQ B negates the outcome of the comparison,
// while ~ in Unary takes just the value after it. NOT NOT X recurses, hence the nesting count.
TValue TStatement::NotLevel() {
    if (AcceptWord("NOT")) {
        TNest nest(Depth);
        TValue a = NotLevel();
        return {Complement(a.V), a.Known};
    }
    return RelationLevel();
}

// EQ NE LT LE GT GE compare the 16-bit values without sign; true is 0FFFFH (-1), false 0.
TValue TStatement::RelationLevel() {
    TValue a = AddLevel();
    static constexpr std::string_view Words[] = {"EQ", "NE", "LT", "LE", "GT", "GE"};
    for (;;) {
        const TToken& t = Peek();
        auto it =
            t.Kind == TKind::Ident ? std::find(std::begin(Words), std::end(Words), t.Key) : std::end(Words);
        if (it == std::end(Words)) return a;
        ++Pos;
        TValue b = AddLevel();
        // Reducing both sides to 16 bits makes -1 EQ 0FFFFH true, and -1 GT 1 as well, since 65535
        // > 1.
        uint64_t x = Unsigned16(a.V) & 0xFFFF, y = Unsigned16(b.V) & 0xFFFF;
        bool r = *it == "EQ"   ? x == y
                 : *it == "NE" ? x != y
                 : *it == "LT" ? x < y
                 : *it == "LE" ? x <= y
                 : *it == "GT" ? x > y
                               : x >= y;
        // True has all bits set, so AND, OR and NOT on such results work as logical operators.
        a = Combine(a, b, r ? -1 : 0);
    }
}

TValue TStatement::AddLevel() {
    TValue a = MulLevel();
    for (;;) {
        if (AcceptOp("+")) {
            TValue b = MulLevel();
            TValue r = Combine(a, b, Wrap(uint64_t(a.V) + uint64_t(b.V)));
            // A label plus a number is an address; two labels or two numbers add up to a plain
            // number.
            r.Address = a.Address != b.Address;
            a = r;
        } else if (AcceptOp("-")) {
            TValue b = MulLevel();
            TValue r = Combine(a, b, Wrap(uint64_t(a.V) - uint64_t(b.V)));
            // The distance between two labels is a number, and so is a number minus a label.
            r.Address = a.Address && !b.Address;
            a = r;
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
            // The accepting call has already moved on, so the operator is the token before Pos.
            const TToken& op = Tokens[Pos - 1];
            bool divide = IsOp(op, "/");
            TValue b = Unary();
            // Tested before the divisor, because an unknown divisor may hold the placeholder 0 and
            // would be reported as a division by zero in a layout pass.
            if (!a.Known || !b.Known) {
                a = {0, false};
            } else if (b.V == 0) {
                AddLineError(Ctx, "division by zero", long(op.Column));
                a = {0, true};
            } else if (b.V == -1) { // the one quotient that could overflow
                // The lowest 64-bit value has no signed counterpart, so the quotient is formed by
                // unsigned negation. The remainder by -1 is 0 for any value.
                a = {divide ? Wrap(0 - uint64_t(a.V)) : 0, true};
            } else {
                a = {divide ? a.V / b.V : a.V % b.V, true};
            }
        } else if (AcceptWord("SHL") || AcceptOp("<<")) {
            TValue b = Unary();
            // C++ leaves a shift by 64 or more undefined, so such counts and negative ones give 0.
            // The result is not cut to 16 bits: 1 SHL 16 is 65536, which Word then reports.
            a = Combine(a, b, b.V < 0 || b.V >= 64 ? 0 : Wrap(uint64_t(a.V) << b.V));
        } else if (AcceptWord("SHR") || AcceptOp(">>")) {
            // A negative value shifts as its 16-bit form, as on the machine.
            TValue b = Unary();
            // -2 SHR 1 is 0FFFEH >> 1 = 7FFFH, where a signed shift would give -1.
            a = Combine(a, b, b.V < 0 || b.V >= 64 ? 0 : int64_t(Unsigned16(a.V) >> b.V));
        } else {
            return a;
        }
    }
}

TValue TStatement::Unary() {
    // Prefix operators bind tighter than any binary one: HIGH 1234H+1 is 12H+1 = 13H. A level of
    // nesting is counted only when a prefix is present.
    if (!IsOp(Peek(), "-") && !IsOp(Peek(), "+") && !IsOp(Peek(), "~") && !IsWord(Peek(), "HIGH") &&
        !IsWord(Peek(), "LOW"))
        return Primary();
    TNest nest(Depth);
    if (AcceptOp("-")) {
        TValue a = Unary();
        return {Wrap(0 - uint64_t(a.V)), a.Known};
    }
    if (AcceptOp("+")) return Unary();
    if (AcceptOp("~")) {
        TValue a = Unary();
        return {Complement(a.V), a.Known};
    }
    if (AcceptWord("HIGH")) {
        TValue a = Unary();
        return {int64_t((Unsigned16(a.V) >> 8) & 0xFF), a.Known};
    }
    // LOW is the one prefix left here, so the call just steps over it and its result is not
    // needed.
    AcceptWord("LOW");
    TValue a = Unary();
    return {a.V & 0xFF, a.Known};
}

TValue TStatement::Primary() {
    // The token list does not change while it is parsed, so this reference stays valid after Pos
    // moves on.
    const TToken& t = Peek();
    switch (t.Kind) {
    case TKind::Number: ++Pos; return {t.Value, true};
    case TKind::String: {
        ++Pos;
        if (t.Text.empty() || t.Text.size() > 2)
            throw TSyntaxError{"bad operand: a string in an expression must have one or two characters",
                               long(t.Column)};
        int64_t v = 0;
        // The first character ends up in the high byte: 'AB' is 4142H. The cast keeps a character
        // from 80H up from spreading its sign bit.
        for (char c : t.Text) v = v << 8 | static_cast<unsigned char>(c);
        return {v, true};
    }
    case TKind::Ident:
        if (IsWord(t, "NUL")) { // NUL: true when nothing follows (a macro argument left out)
            bool empty = Peek(1).Kind == TKind::End;
            // Skips the remaining tokens whatever they are, as the answer depends only on whether
            // something follows.
            Pos = Tokens.size() - 1;
            return {empty ? -1 : 0, true};
        }
        ++Pos;
        return Lookup(t);
    case TKind::Op:
        // At 0100H, DW $,$ stores 0100H twice, because LineStart stays put within the statement.
        if (AcceptOp("$")) return {int64_t(Ctx.LineStart), true, true};
        if (AcceptOp("(")) {
            TValue v = Expression();
            if (!AcceptOp(")")) throw TSyntaxError{"bad operand: missing ')'", long(Peek().Column)};
            return v;
        }
        throw TSyntaxError{"bad operand: unexpected '" + t.Text + "'", long(t.Column)};
    case TKind::End: break;
    }
    throw TSyntaxError{"bad operand: a value is missing", long(t.Column)};
}

// Signed and unsigned readings are both accepted, so -1 and 255 give 0FFH. A value out of range is
// recorded without a throw and its low byte returned, so the statement keeps its length and later
// addresses do not shift.
uint8_t TStatement::Byte(TValue v) {
    if (v.Known && (v.V < -128 || v.V > 255))
        AddLineError(Ctx, "value " + std::to_string(v.V) + " out of range for a byte (-128..255)",
                     long(LastStart));
    return uint8_t(v.V);
}

uint16_t TStatement::Word(TValue v) {
    if (v.Known && (v.V < -32768 || v.V > 65535))
        AddLineError(Ctx, "value " + std::to_string(v.V) + " out of range for a word (-32768..65535)",
                     long(LastStart));
    return uint16_t(v.V);
}

// A register by name, or an expression whose value is its number (B 0, C 1, .. M 6, A 7).
int TStatement::Register() {
    const TToken& t = Peek();
    int r = t.Kind == TKind::Ident ? RegisterIndex(t.Key) : -1;
    // A name is the whole operand only if a comma or the end follows. B+1 goes on to the
    // expression below and gives 1, register C.
    if (r >= 0 && (IsOp(Peek(1), ",") || Peek(1).Kind == TKind::End)) {
        ++Pos;
        return r;
    }
    if (t.Kind == TKind::End || IsOp(t, ",") || (t.Kind == TKind::Ident && (t.Key == "SP" || t.Key == "PSW")))
        throw TSyntaxError{"bad operand: expected a register (B, C, D, E, H, L, M or A)", long(t.Column)};
    // On for this one expression, so that in the second operand of MVI B,C a register name is
    // still an error.
    RegisterValues = true;
    TValue v = Expression();
    RegisterValues = false;
    if (v.Known && (v.V < 0 || v.V > 7))
        throw TSyntaxError{"bad operand: register number " + std::to_string(v.V) +
                               " (0..7 are B, C, D, E, H, L, M, A)",
                           long(t.Column)};
    // A known value is already within 0..7; the mask keeps an unknown one from spilling into other
    // opcode bits.
    return int(v.V & 7);
}

// A pair by name, or an expression whose value is its number (B 0, D 2, H 4, SP or PSW 6).
int TStatement::Pair(bool allowSp, bool allowPsw) {
    const TToken& t = Peek();
    const std::string& u = t.Key;
    std::string allowed = allowSp ? "B, D, H or SP" : allowPsw ? "B, D, H or PSW" : "B or D";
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
    if (p >= 0 && (IsOp(Peek(1), ",") || Peek(1).Kind == TKind::End)) {
        ++Pos;
        return p;
    }
    // An expression may start with a number, a parenthesis or an ordinary symbol. Unlike in
    // Register, one that starts with a register name is refused: DAD B+2 is an error, while DAD
    // (B+2) selects pair D.
    if (t.Kind != TKind::Number && !IsOp(t, "(") &&
        !(t.Kind == TKind::Ident && RegisterIndex(u) < 0 && u != "SP" && u != "PSW" && !IsReservedName(u)))
        throw TSyntaxError{"bad operand: expected register pair " + allowed, long(t.Column)};
    RegisterValues = true;
    TValue v = Expression();
    RegisterValues = false;
    if (v.Known && (v.V < 0 || v.V > 6 || v.V % 2))
        throw TSyntaxError{"bad operand: expected register pair " + allowed + " (0, 2, 4 or 6)",
                           long(t.Column)};
    // Halves the even number to the 2-bit pair code: 4 gives 2 for H, and 6 gives 3.
    return int(v.V >> 1 & 3);
}

// Reads the operands that the form calls for and ORs their numbers into the opcode: a destination
// register at bit 3, a source register at bit 0, a pair at bit 4. Words go out low byte first, as
// the 8080 reads them. The ExpectEnd at the bottom serves every form.
void TStatement::Instruction(const TMnemonic& m) {
    uint8_t op = m.Opcode;
    std::vector<uint8_t>& bytes = Result.Bytes;
    switch (m.Form) {
    case TForm::Implied: bytes = {op}; break;
    case TForm::Mov: {
        int d = Register();
        ExpectComma();
        int s = Register();
        if (d == 6 && s == 6) throw TSyntaxError{"bad operand: MOV M,M does not exist (its opcode is HLT)"};
        // MOV A,B is 40H | 7 << 3 | 0 = 78H.
        bytes = {uint8_t(op | d << 3 | s)};
        break;
    }
    case TForm::Mvi: {
        int r = Register();
        ExpectComma();
        bytes = {uint8_t(op | r << 3), Byte(Expression())};
        break;
    }
    case TForm::RegMid: bytes = {uint8_t(op | Register() << 3)}; break;
    case TForm::RegLow: bytes = {uint8_t(op | Register())}; break;
    case TForm::Imm8: bytes = {op, Byte(Expression())}; break;
    case TForm::Lxi: {
        int p = Pair(true, false);
        ExpectComma();
        uint16_t w = Word(Expression());
        // LXI H,1234H gives 01H | 2 << 4 = 21H, then 34H and 12H.
        bytes = {uint8_t(op | p << 4), uint8_t(w), uint8_t(w >> 8)};
        break;
    }
    case TForm::Pair: bytes = {uint8_t(op | Pair(true, false) << 4)}; break;
    // PSW takes the code that SP has in the other pair forms: PUSH PSW is C5H | 3 << 4 = F5H.
    case TForm::PushPop: bytes = {uint8_t(op | Pair(false, true) << 4)}; break;
    case TForm::Ldax: {
        int p = Pair(false, false);
        // Pair lets H through by name, and 4 or 6 as a number, so codes 2 and 3 are refused here.
        if (p > 1) throw TSyntaxError{"bad operand: expected register pair B or D"};
        bytes = {uint8_t(op | p << 4)};
        break;
    }
    case TForm::Word: {
        uint16_t w = Word(Expression());
        bytes = {op, uint8_t(w), uint8_t(w >> 8)};
        break;
    }
    case TForm::Rst: {
        TValue v = Expression();
        if (v.Known && (v.V < 0 || v.V > 7))
            AddLineError(Ctx, "value " + std::to_string(v.V) + " out of range for RST (0..7)",
                         long(LastStart));
        // RST 7 is C7H | 7 << 3 = FFH. The mask keeps a number out of range from touching the
        // other bits.
        bytes = {uint8_t(op | (v.V & 7) << 3)};
        break;
    }
    case TForm::Port: {
        TValue v = Expression();
        // Byte is not used here because it would accept negative values.
        if (v.Known && (v.V < 0 || v.V > 255))
            AddLineError(Ctx, "value " + std::to_string(v.V) + " out of range for a port (0..255)",
                         long(LastStart));
        bytes = {op, uint8_t(v.V)};
        break;
    }
    }
    ExpectEnd();
}

// DB: a string on its own is its characters; in an expression it is a one- or two-character value.
// DC: the same, with the top bit of the last byte set.
void TStatement::DefineBytes(bool lastHigh) {
    std::vector<uint8_t>& bytes = Result.Bytes;
    do {
        const TToken& t = Peek();
        const TToken& after = Peek(1);
        // The next token decides: 'A' alone is text of any length, while 'A'+1 has to go through
        // Expression and gives 42H.
        if (t.Kind == TKind::String && (IsOp(after, ",") || after.Kind == TKind::End)) {
            bytes.insert(bytes.end(), t.Text.begin(), t.Text.end());
            ++Pos;
        } else {
            bytes.push_back(Byte(Expression()));
        }
    } while (AcceptOp(","));
    ExpectEnd();
    // DC 'AB' gives 41H C2H. The mark goes on the last byte of the whole list, not on the end of
    // each string.
    if (lastHigh && !bytes.empty()) bytes.back() |= 0x80;
}

void TStatement::DefineWords() {
    do {
        uint16_t w = Word(Expression());
        Result.Bytes.push_back(uint8_t(w));
        Result.Bytes.push_back(uint8_t(w >> 8));
    } while (AcceptOp(","));
    ExpectEnd();
}

// DS n reserves n bytes and writes none; DS n,fill writes n bytes of fill.
void TStatement::DefineSpace(const std::string& word) {
    TValue v = Expression();
    std::optional<uint8_t> fill;
    if (AcceptOp(",")) fill = Byte(Expression());
    ExpectEnd();
    if (!v.Known) {
        // The count decides the addresses that follow, so an unknown one leaves Pc where it is and
        // marks the layout as unsettled.
        Ctx.Unsettled = true;
    } else if (v.V < 0 || v.V > 0x10000) {
        AddLineError(Ctx, "value " + std::to_string(v.V) + " out of range for " + word + " (0..65536)");
    } else if (Ctx.Pc + uint32_t(v.V) > 0x10000) {
        // A block may end exactly at 10000H, one past the last address, but no further.
        AddLineError(Ctx, word + " runs past 0FFFFH");
    } else if (fill) {
        // Filled space is returned as bytes and leaves Pc alone; the form without fill has no
        // bytes to return and moves Pc itself.
        Result.Bytes.assign(size_t(v.V), *fill);
    } else {
        Ctx.Pc += uint32_t(v.V);
    }
}

namespace {

// What the directives that mean nothing in one absolute image do: nothing (listing and module
// directives), a warning, or a refusal with the reason.
struct TNoOp {
    std::string_view Word;
    const char* Refusal; // null: accepted
};
// The table is used in two places: RunStatement acts on entries with a null Refusal, Directive on
// the others.
constexpr TNoOp NoOps[] = {
    {"TITLE", nullptr},
    {"SUBTTL", nullptr},
    {"PAGE", nullptr},
    {"EJECT", nullptr},
    {"NAME", nullptr},
    {"SPACE", nullptr},
    {".8080", nullptr},
    {"ASEG", nullptr},
    {"PUBLIC", nullptr},
    {"ENTRY", nullptr},
    {"GLOBAL", nullptr},
    {".LIST", nullptr},
    {".XLIST", nullptr},
    {".SALL", nullptr},
    {".LALL", nullptr},
    {".XALL", nullptr},
    {".CREF", nullptr},
    {".XCREF", nullptr},
    {".PRINTX", nullptr},
    {"CSEG", nullptr},
    {"DSEG", "qel-asm makes one absolute image: place data with ORG"},
    {"COMMON", "qel-asm makes one absolute image: place data with ORG"},
    {"EXTRN", "qel-asm makes one absolute image, with nothing to link: define the name in the source"},
    {"EXT", "qel-asm makes one absolute image, with nothing to link: define the name in the source"},
    {"EXTERNAL", "qel-asm makes one absolute image, with nothing to link: define the name in the source"},
    {".REQUEST", "qel-asm makes one absolute image, with nothing to link"},
    {".Z80", "qel-asm assembles 8080 code only"},
    {".PHASE", "qel-asm does not assemble code for another address (.PHASE)"},
    {".DEPHASE", "qel-asm does not assemble code for another address (.PHASE)"},
};

} // namespace

// Handles words that are neither mnemonics nor symbol directives. Except for ORG, the label is
// defined before the operands are read, so it names the first byte of the data and the operands
// can use it.
void TStatement::Directive(const THead& head) {
    const std::string& name = head.Word;
    if (name == "ORG") {
        TValue v = Expression();
        ExpectEnd();
        if (!v.Known)
            Ctx.Unsettled = true;
        else if (v.V < 0 || v.V > 0xFFFF)
            AddLineError(Ctx, "value " + std::to_string(v.V) + " out of range for an address (0..65535)");
        else
            Ctx.Pc = Ctx.LineStart = uint32_t(v.V);
        // Defined after the move, so in START ORG 100H the label is 0100H, while a $ in the
        // operand still meant the old address.
        if (!head.Label.empty()) DefineLabel(Ctx, head.Label, head.LabelColumn);
        return;
    }
    if (!head.Label.empty()) DefineLabel(Ctx, head.Label, head.LabelColumn);
    if (name == "DB" || name == "DEFB" || name == "DEFM" || name == "DC") {
        DefineBytes(name == "DC");
    } else if (name == "DW" || name == "DEFW") {
        DefineWords();
    } else if (name == "DS" || name == "DEFS") {
        DefineSpace(name);
    } else if (name == "END") {
        if (Peek().Kind != TKind::End) {
            uint16_t entry = Word(Expression());
            ExpectEnd();
            // Stored in the final pass only, once the layout passes have given forward references
            // their values.
            if (Ctx.Final) Ctx.Out->Entry = entry;
        }
        Ctx.Ended = true;
    } else if (name == ".RADIX") {
        TValue v = Expression();
        ExpectEnd();
        if (v.V != 2 && v.V != 8 && v.V != 10 && v.V != 16)
            throw TSyntaxError{".RADIX " + std::to_string(v.V) + ": the radix is 2, 8, 10 or 16"};
        // Applies from the next statement on, since the tokens of this one are already read.
        Ctx.Radix = int(v.V);
    } else if (name == "INCLUDE") {
        // IncludeName looks at the first word of a line, so an INCLUDE behind a label is not taken
        // in there and ends here.
        throw TSyntaxError{"INCLUDE must stand alone on its line"};
    } else {
        // RunStatement has already returned for the accepted entries, so a match here has a reason
        // to print. Without that order a null Refusal would reach the concatenation.
        for (const TNoOp& n : NoOps)
            if (n.Word == name) throw TSyntaxError{name + ": " + n.Refusal, long(head.WordColumn)};
        // Also the end for listed directives without a branch here, such as ENDM, if one gets this
        // far.
        throw TSyntaxError{"unknown mnemonic '" + name + "'", long(head.WordColumn)};
    }
}

// Sorts the statement by its word: none, a symbol directive, a mnemonic, then any other directive.
// Each branch defines the label itself, because the right moment differs.
void TStatement::Run(const THead& head) {
    const std::string& name = head.Word;
    if (name.empty()) {
        if (!AtEnd()) throw TSyntaxError{"unknown mnemonic '" + Peek().Text + "'", long(Peek().Column)};
        if (!head.Label.empty()) DefineLabel(Ctx, head.Label, head.LabelColumn);
        return;
    }
    if (name == "EQU" || name == "=" || name == "SET" || name == "DEFL") {
        if (head.Label.empty()) throw TSyntaxError{name + " needs a name", long(head.WordColumn)};
        TSymbolKind kind = name == "SET" || name == "DEFL" ? TSymbolKind::Set : TSymbolKind::Equ;
        // This known 0 is what the handler below stores when Expression throws, so later uses of
        // the name do not add undefined-label errors to the real one.
        TValue v{0, true};
        try {
            v = Expression();
            ExpectEnd();
        } catch (const TSyntaxError&) {
            Define(Ctx, head.Label, head.LabelColumn, v.V, v.Known, false, kind); // still counts as defined
            throw;
        }
        if (!v.Known && !Ctx.Final) Ctx.Unsettled = true;
        // Defined after the expression is read, so N SET N+1 still sees the old N.
        Define(Ctx, head.Label, head.LabelColumn, v.V, v.Known, v.Address, kind);
        Result.ListedValue = v.V;
        return;
    }
    if (const TMnemonic* m = FindMnemonic(name)) {
        // Done before the operands are read, so LOOP: JMP LOOP finds its label in the same pass,
        // and the label stays defined even if the operands are bad.
        if (!head.Label.empty()) DefineLabel(Ctx, head.Label, head.LabelColumn);
        Instruction(*m);
        return;
    }
    Directive(head);
}

// Expects a head that ScanHead made from this same text, with Place and LineStart set for the
// statement. A TSyntaxError passes through to the caller, which gets no result then.
TStatementResult RunStatement(TContext& ctx, const THead& head, std::string_view text) {
    // A listing or module directive that is accepted does nothing; its operand (a title, a page size) is
    // free text.
    for (const TNoOp& n : NoOps) {
        if (n.Word != head.Word || n.Refusal) continue;
        if (!head.Label.empty()) DefineLabel(ctx, head.Label, head.LabelColumn);
        if (head.Word == "CSEG")
            AddLineWarning(ctx, "CSEG is taken as ASEG: the code stays where ORG put it");
        return {};
    }
    // Under radix 16, .RADIX 10 would otherwise be read as 16.
    int radix = head.Word == ".RADIX" ? 10 : ctx.Radix; // the operand of .RADIX is always decimal
    // Only the operands are lexed. The second argument makes token columns count from the start of
    // the source line.
    TStatement st(ctx, Lex(text.substr(head.RestColumn), ctx.Place.Column + head.RestColumn, radix));
    try {
        st.Run(head);
    } catch (const TSyntaxError&) {
        st.Result.Bytes.clear();
        throw;
    }
    // A member is not moved implicitly on return, so without std::move the bytes would be copied.
    return std::move(st.Result);
}

// Throws on a syntax error or on a name not yet defined in this pass. Returns nothing when the
// names are defined above but one still has no value, such as an EQU made from a forward
// reference.
std::optional<int64_t> FixedValue(TContext& ctx, std::string_view text, size_t base) {
    TStatement st(ctx, Lex(text, base, ctx.Radix));
    st.Fixed = true;
    auto v = st.Expression();
    st.ExpectEnd();
    if (!v.Known) return std::nullopt;
    return v.V;
}

} // namespace qel::assembler
