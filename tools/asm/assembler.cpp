// SPDX-License-Identifier: MIT
// The assembler's passes. Instruction sizes depend only on the mnemonic, so the addresses are known
// after one pass over the source unless an ORG, DS or EQU refers forward; such a source gets further
// layout passes until every symbol keeps its value. The last pass writes the bytes, the listing and the
// errors. Each pass reads the lines in order and expands the macros and repeats as it meets them, so
// what a conditional or a macro decides is decided alike in every pass.
#include "tools/asm/assembler.h"

#include "tools/asm/state.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace qel::assembler {

// file must be an index into ctx.Source.Files; the lookup does no range check.
std::string Where(const TContext& ctx, int file, int line) {
    return ctx.Source.Files[size_t(file)] + ":" + std::to_string(line);
}

// Columns come in 0-based and are kept 1-based; a negative column stands for the start of the
// current statement, so Start 4 gives column 5. A cause already noted for this line is dropped,
// and the first one keeps its column.
void AddLineError(TContext& ctx, std::string cause, long column) {
    int col = int(column < 0 ? ctx.Place.Start : size_t(column)) + 1;
    for (const auto& e : ctx.LineErrors)
        if (e.first == cause) return;
    ctx.LineErrors.emplace_back(std::move(cause), col);
}

// The layout passes discard warnings here, so a source that takes several passes still reports
// each of them once.
void AddLineWarning(TContext& ctx, std::string cause) {
    if (ctx.Final) ctx.LineWarnings.emplace_back(std::move(cause), int(ctx.Place.Start) + 1);
}

// Looking at the innermost conditional is enough: one opened inside a skipped branch is itself
// pushed inactive, so an active one on top means that all the outer ones are active too.
bool IsSkipping(const TContext& ctx) { return !ctx.Conditionals.empty() && !ctx.Conditionals.back().Active; }

namespace {

std::string Hex4(int64_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", unsigned(v & 0xFFFF));
    return buf;
}

// An error of the final pass that belongs to no one statement (an IF left open, a MACRO without ENDM).
void PassError(TContext& ctx, int file, int line, std::string cause) {
    // These errors do not go through KeepErrors, so the cap is checked here as well; past it they
    // are dropped without a word.
    if (ctx.Final && ctx.Out->Errors.size() < MaxErrors)
        ctx.Out->Errors.push_back({ctx.Source.Files[size_t(file)], line, std::move(cause), 0});
}

// ---- Lines, from the source and from expansions ----------------------------------------------------

struct TFetched {
    int File = 0;
    int Number = 0;
    std::string Text;
    bool Expanded = false;
    bool Include = false;
    std::string Error;
};

// Ends the innermost expansion. An IF opened inside it may not reach into the lines after the
// call, so whatever lies above the depth saved by PushFrame is reported and removed, innermost
// first.
void CloseFrame(TContext& ctx) {
    const TFrame& f = ctx.Frames.back();
    while (ctx.Conditionals.size() > f.Conditionals) {
        const TConditional& c = ctx.Conditionals.back();
        PassError(ctx, c.File, c.Line, "IF without ENDIF in a macro or repeat");
        ctx.Conditionals.pop_back();
    }
    ctx.Frames.pop_back();
}

// Rewinds the body for its next round. Clearing Values also forgets the names that LOCAL added, so
// a LOCAL inside a repeat makes fresh ones each round. A REPT frame has no Param, and its empty
// Rounds is not indexed.
void StartRound(TFrame& f) {
    f.Next = 0;
    f.Values.clear();
    if (!f.Param.empty()) f.Values.emplace_back(f.Param, f.Rounds[f.Round]);
}

// Leaves every expansion at once: after an endless one, what is left of the others would only repeat
// its error.
void AbandonExpansions(TContext& ctx) {
    if (ctx.Frames.empty()) return;
    // The outermost frame's mark is the depth in the plain source, so the IFs open there survive
    // and still meet their own ENDIF.
    ctx.Conditionals.resize(ctx.Frames.front().Conditionals);
    ctx.Frames.clear();
    // Tells the loop in Assemble to stop the layout passes, since another pass would run into the
    // same limit.
    ctx.Overflowed = true;
}

bool NextLine(TContext& ctx, TFetched& out) {
    while (!ctx.Frames.empty()) {
        TFrame& f = ctx.Frames.back();
        if (f.Next < f.Body->size()) {
            const TBodyLine& b = (*f.Body)[f.Next++];
            // The count runs over the whole pass, not per macro, and includes lines that a
            // conditional then skips, so an endless expansion ends here even when it emits
            // nothing.
            if (++ctx.ExpandedLines > ctx.Options.MaxExpandedLines) {
                PassError(ctx, b.File, b.Number,
                          "macro and repeat expansions give more than " +
                              std::to_string(ctx.Options.MaxExpandedLines) + " lines");
                AbandonExpansions(ctx);
                break;
            }
            // Parameters are replaced as each line is fetched, so a LOCAL affects only the lines
            // after it. The line keeps the file and number it has in the body, not those of the
            // call.
            out = {b.File, b.Number, f.Values.empty() ? b.Text : Substitute(b.Text, f.Values),
                   true,   false,    {}};
            return true;
        }
        // RoundsLeft counts the rounds after the current one: REPT 3 starts with 2, and the body
        // is read at 2, 1 and 0 before the frame closes.
        if (f.RoundsLeft > 0) {
            --f.RoundsLeft;
            ++f.Round;
            StartRound(f);
            continue;
        }
        CloseFrame(ctx);
    }
    if (ctx.SourceNext >= ctx.Source.Lines.size()) return false;
    const TLine& line = ctx.Source.Lines[ctx.SourceNext++];
    out = {line.File, line.Number, line.Text, false, line.Include, line.Error};
    return true;
}

// Saves the depth of the conditionals, which ELSE, ENDIF, EXITM and CloseFrame later use as the
// floor of this expansion. A macro that calls itself with no condition to stop it ends at the
// depth limit.
void PushFrame(TContext& ctx, TFrame frame) {
    if (ctx.Frames.size() >= MaxExpansionDepth) {
        // The frames go before the throw; otherwise the remaining lines of each outer level would
        // be read on and could hit the limit again.
        AbandonExpansions(ctx);
        throw TSyntaxError{"macros and repeats nest too deep (more than " +
                           std::to_string(MaxExpansionDepth) + " levels)"};
    }
    frame.Conditionals = ctx.Conditionals.size();
    ctx.Frames.push_back(std::move(frame));
}

// ---- Conditionals ----------------------------------------------------------------------------------

bool IsIfWord(std::string_view w) {
    static constexpr std::string_view Words[] = {"IF",  "IFT",  "IFE",   "IFF",   "IFDEF", "IFNDEF",
                                                 "IFB", "IFNB", "IFIDN", "IFDIF", "IF1",   "IF2"};
    return std::find(std::begin(Words), std::end(Words), w) != std::end(Words);
}

bool IsBodyWord(std::string_view w) { return w == "MACRO" || w == "REPT" || w == "IRP" || w == "IRPC"; }

// The condition of an IF-family line; an error stops the statement.
bool Condition(TContext& ctx, const std::string& word, std::string_view rest, size_t base) {
    // Every pass reads the whole source, so what M80 does in its first or second pass happens in each.
    if (word == "IF1" || word == "IF2") return true;
    if (word == "IFDEF" || word == "IFNDEF") {
        auto [name, end] = ScanName(rest, rest.find_first_not_of(" \t") == std::string_view::npos
                                              ? rest.size()
                                              : rest.find_first_not_of(" \t"));
        if (name.empty()) throw TSyntaxError{word + " needs a name"};
        Lex(rest.substr(end), base + end); // nothing but a comment may follow
        // Both words share one test: for IFNDEF the right side is false, so the branch is taken
        // when the name is not defined.
        return IsDefinedHere(ctx, name) == (word == "IFDEF");
    }
    if (word == "IFB" || word == "IFNB") {
        std::vector<std::string> args = SplitArguments(rest);
        // No argument at all and a single empty one both count as blank, which is how a macro
        // tests for a parameter its caller left out.
        bool blank = args.empty() || (args.size() == 1 && args[0].empty());
        return blank == (word == "IFB");
    }
    if (word == "IFIDN" || word == "IFDIF") {
        std::vector<std::string> args = SplitArguments(rest);
        if (args.size() != 2) throw TSyntaxError{word + " needs two arguments: <a>,<b>"};
        // The two texts are compared as strings, so case counts: `a` and `A` differ.
        return (args[0] == args[1]) == (word == "IFIDN");
    }
    std::optional<int64_t> v = FixedValue(ctx, rest, base);
    if (!v) {
        // A value not known yet skips the branch in this pass and asks for another layout pass.
        ctx.Unsettled = true;
        return false;
    }
    // IF and IFT want a nonzero value, IFE and IFF zero: for IFE 0 both sides are false, so the
    // branch is taken.
    return (*v != 0) == (word == "IF" || word == "IFT");
}

// Handles the conditional words in assembled code; those in a skipped branch go to
// SkipConditional.
void Conditional(TContext& ctx, const THead& head, std::string_view rest, size_t base) {
    // An ELSE or ENDIF in an expansion may act only on an IF opened in that same expansion; those
    // at or below the floor belong to the caller.
    size_t floor = ctx.Frames.empty() ? 0 : ctx.Frames.back().Conditionals;
    if (head.Word == "ELSE") {
        if (ctx.Conditionals.size() <= floor || ctx.Conditionals.back().Else)
            throw TSyntaxError{"ELSE without IF", long(head.WordColumn)};
        TConditional& c = ctx.Conditionals.back();
        c.Else = true;
        // Control gets here only from a branch being assembled, so Done is already true and the
        // ELSE part is switched off. The ELSE that switches assembly on is met in SkipConditional.
        c.Active = !c.Done;
        c.Done = true;
        return;
    }
    if (head.Word == "ENDIF") {
        if (ctx.Conditionals.size() <= floor) throw TSyntaxError{"ENDIF without IF", long(head.WordColumn)};
        ctx.Conditionals.pop_back();
        return;
    }
    TConditional c{false, true, false, ctx.Place.File, ctx.Place.Line};
    // Pushed before the condition is evaluated, so that when Condition throws, the matching ENDIF
    // still finds its IF and the nesting stays right.
    ctx.Conditionals.push_back(c);
    bool taken = Condition(ctx, head.Word, rest, base); // on an error neither branch is assembled
    ctx.Conditionals.back().Active = ctx.Conditionals.back().Done = taken;
}

// A line inside a branch that is not assembled: only the conditionals' nesting counts.
void SkipConditional(TContext& ctx, const THead& head) {
    const std::string& word = head.Word;
    if (IsIfWord(word)) {
        // Marked as done from the start, so the ELSE of an IF nested in skipped code does not
        // begin to assemble. Its condition is not evaluated, and an undefined name there causes no
        // error.
        ctx.Conditionals.push_back({false, true, false, ctx.Place.File, ctx.Place.Line});
    } else if (word == "ELSE") {
        TConditional& c = ctx.Conditionals.back();
        if (c.Else) throw TSyntaxError{"ELSE without IF", long(head.WordColumn)};
        bool outer = ctx.Conditionals.size() < 2 || ctx.Conditionals[ctx.Conditionals.size() - 2].Active;
        // After IF 0 at the outer level, Done is false and there is no inactive parent, so ELSE
        // turns assembly on. If an earlier condition failed with an error, Done is true and the
        // ELSE part stays off as well.
        c.Active = outer && !c.Done;
        c.Else = c.Done = true;
    } else if (word == "ENDIF") {
        ctx.Conditionals.pop_back();
    }
}

// ---- Macros and repeats ----------------------------------------------------------------------------

std::vector<std::string> ParamNames(const std::vector<std::string>& args, const std::string& word) {
    std::vector<std::string> names;
    for (const std::string& a : args) {
        auto [name, end] = ScanName(a, 0);
        if (name.empty() || end != a.size() || name.starts_with('.'))
            throw TSyntaxError{word + ": '" + a + "' is not a parameter name"};
        names.push_back(Upper(name));
    }
    return names;
}

// Opens a body: ctx.Collect is set only at the end, once the header has proved valid. After an
// error in the header nothing is collected, so the body's lines are assembled as ordinary ones and
// its ENDM is reported too.
void BeginBody(TContext& ctx, const THead& head, std::string_view rest, size_t base) {
    TCollect c;
    c.Word = head.Word;
    c.File = ctx.Place.File;
    c.Line = ctx.Place.Line;
    std::vector<std::string> args = SplitArguments(rest);
    if (head.Word == "MACRO") {
        std::string upper = Upper(head.Label);
        if (head.Label.empty()) throw TSyntaxError{"MACRO needs a name: NAME MACRO params"};
        // Dispatch looks for a macro before it tries a statement, so a macro named MVI would
        // otherwise replace the instruction.
        if (FindMnemonic(upper) || IsDirective(upper) || IsReservedName(upper) || head.Label.starts_with('.'))
            throw TSyntaxError{"'" + head.Label + "' is a reserved word and cannot name a macro",
                               long(head.LabelColumn)};
        c.Name = upper;
        c.Params = ParamNames(args, "MACRO");
    } else {
        // Before a repeat the label is an ordinary one at the current address; before MACRO it is
        // the macro's name.
        if (!head.Label.empty()) DefineLabel(ctx, head.Label, head.LabelColumn);
        if (head.Word == "REPT") {
            std::optional<int64_t> n = FixedValue(ctx, rest, base);
            if (!n) ctx.Unsettled = true;
            if (n && (*n < 0 || *n > 0xFFFF))
                throw TSyntaxError{"REPT count " + std::to_string(*n) + " out of range (0..65535)"};
            // A count that is not known yet gives no rounds in this pass, and Unsettled asks for
            // another one.
            c.Count = n.value_or(0);
        } else {
            if (args.empty())
                throw TSyntaxError{head.Word + " needs a parameter and a list: " + head.Word + " X,<...>"};
            c.Params = ParamNames({args[0]}, head.Word);
            std::vector<std::string> list(args.begin() + 1, args.end());
            // A single list argument is split again into its items, so `IRP X,<1,2,3>` runs three
            // rounds.
            if (list.size() == 1) list = SplitArguments(list[0]);
            if (head.Word == "IRPC") {
                std::string chars = args.size() > 1 ? args[1] : "";
                list.clear();
                // IRPC takes one character a round: `IRPC X,ABC` runs with A, B and C.
                for (char ch : chars) list.emplace_back(1, ch);
            }
            // An empty list still gives one round, with the parameter blank. FinishBody relies on
            // there being at least one value.
            if (list.empty()) list.emplace_back();
            c.Values = std::move(list);
        }
    }
    ctx.Collect = std::move(c);
}

void FinishBody(TContext& ctx) {
    // The collection is closed before anything can throw: if PushFrame fails, the next line must
    // not be added to a body that has already ended.
    TCollect c = std::move(*ctx.Collect);
    ctx.Collect.reset();
    // Frames and the macro table share the body, so a macro that redefines itself while it is
    // being expanded does not free the lines still being read.
    auto body = std::make_shared<const std::vector<TBodyLine>>(std::move(c.Lines));
    if (c.Word == "MACRO") {
        ctx.Macros[c.Name] = {std::move(c.Params), std::move(body)};
        return;
    }
    TFrame f;
    f.Body = std::move(body);
    if (c.Word == "REPT") {
        // With a count of zero no frame is pushed, and reading goes on after the ENDM.
        if (c.Count == 0) return;
        f.RoundsLeft = c.Count - 1;
    } else {
        f.Param = c.Params[0];
        f.Rounds = std::move(c.Values);
        f.RoundsLeft = int64_t(f.Rounds.size()) - 1;
    }
    StartRound(f);
    PushFrame(ctx, std::move(f));
}

// A line between MACRO (REPT, IRP, IRPC) and its ENDM: kept as written, for each expansion.
void CollectLine(TContext& ctx, const THead& head, std::string_view text) {
    TCollect& c = *ctx.Collect;
    // Depth makes an inner REPT pair with its own ENDM: with a REPT inside a MACRO, the first ENDM
    // is stored as a line of the body and only the second one ends it. The stored REPT is
    // collected in its turn when the macro is expanded.
    if (IsBodyWord(head.Word)) ++c.Depth;
    if (head.Word == "ENDM" && --c.Depth == 0) {
        FinishBody(ctx);
        return;
    }
    // Each piece between `!` is stored as a line of its own, so columns in an expansion count from
    // the start of that piece.
    c.Lines.push_back({ctx.Place.File, ctx.Place.Line, std::string(text)});
}

// Pushes the body as a frame and returns; its lines come out of NextLine afterwards. Missing
// arguments become empty text, which IFB can test, while extra ones are an error.
void CallMacro(TContext& ctx, const std::string& name, const TMacro& macro, std::string_view rest) {
    std::vector<std::string> args = SplitArguments(rest);
    if (args.size() > macro.Params.size())
        throw TSyntaxError{"too many arguments for the macro '" + name + "' (it takes " +
                           std::to_string(macro.Params.size()) + ")"};
    TFrame f;
    f.Body = macro.Body;
    for (size_t i = 0; i < macro.Params.size(); ++i)
        f.Values.emplace_back(macro.Params[i], i < args.size() ? args[i] : "");
    PushFrame(ctx, std::move(f));
}

void Local(TContext& ctx, std::string_view rest) {
    if (ctx.Frames.empty()) throw TSyntaxError{"LOCAL outside a macro"};
    for (const std::string& name : ParamNames(SplitArguments(rest), "LOCAL")) {
        char made[16];
        std::snprintf(made, sizeof made, "??%04d", ++ctx.LocalCount);
        ctx.Frames.back().Values.emplace_back(name, made);
    }
}

// Leaves only the innermost expansion, together with its remaining rounds. The IFs opened in it
// are dropped without an error, because EXITM normally stands inside one.
void ExitMacro(TContext& ctx) {
    if (ctx.Frames.empty()) throw TSyntaxError{"EXITM outside a macro or repeat"};
    ctx.Conditionals.resize(ctx.Frames.back().Conditionals);
    ctx.Frames.pop_back();
}

// ---- Emitting and listing ---------------------------------------------------------------------------

void Emit(TContext& ctx, const std::vector<uint8_t>& bytes) {
    if (ctx.Final && !bytes.empty()) {
        TAssembly& out = *ctx.Out;
        auto chunkIndex = int32_t(out.Chunks.size());
        TChunk chunk{uint16_t(ctx.Pc), 0, ctx.Source.Files[size_t(ctx.Place.File)], ctx.Place.Line};
        bool overlapReported = false;
        for (size_t i = 0; i < bytes.size(); ++i) {
            uint32_t a = ctx.Pc + uint32_t(i);
            // The address is checked in 32 bits and does not wrap to 0: three bytes at 0FFFEH
            // store two, then report the third.
            if (a > 0xFFFF) {
                AddLineError(ctx, "code runs past 0FFFFH");
                break;
            }
            ++chunk.Size;
            if (out.Written[a]) {
                // The address is part of the message, so AddLineError would not see the repeats as
                // the same; the flag keeps it to one error a statement.
                if (!overlapReported) {
                    const TChunk& other = out.Chunks[size_t(ctx.Owner[a])];
                    AddLineError(ctx, "code overlaps code at " + Hex4(a) + "H written by " + other.File +
                                          ":" + std::to_string(other.Line));
                    overlapReported = true;
                }
                // The byte written first stays in Memory and keeps its owner; the later one counts
                // only in the size of its chunk.
                continue;
            }
            out.Memory[a] = bytes[i];
            out.Written[a] = true;
            ctx.Owner[a] = chunkIndex;
        }
        // A chunk whose first address is already past the end holds nothing and is left out. Owner
        // has no entry for its index, so the next statement can use it.
        if (chunk.Size > 0) out.Chunks.push_back(std::move(chunk));
    }
    ctx.Pc += uint32_t(bytes.size());
}

// What the listing shows for one line.
struct TListed {
    bool HasAddress = false;
    bool HasBytes = false;
    uint32_t Address = 0;
    std::vector<uint8_t> Bytes;
    // Takes the place of the address in the first row; only its low 16 bits show, so -1 is listed
    // as =FFFF.
    std::optional<int64_t> Value;
};

// Listing row: line number ('+' for a line of an expansion), address (or `=value` for EQU), up to four
// bytes a row, the source line.
void ListLine(TContext& ctx, const TFetched& line, const TListed& listed) {
    std::string& out = ctx.Out->Listing;
    char buf[64];
    size_t i = 0;
    // The body runs at least once, so a line without bytes still gets its row. Six bytes give two
    // rows, of four and two, the second with the address raised by 4 and no source text.
    do {
        char field[8] = "";
        if (i == 0 && listed.Value)
            std::snprintf(field, sizeof field, "=%04X", unsigned(*listed.Value & 0xFFFF));
        else if (listed.HasAddress)
            std::snprintf(field, sizeof field, " %04X", unsigned((listed.Address + i) & 0xFFFF));
        std::string hex;
        for (size_t k = i; k < std::min(listed.Bytes.size(), i + 4); ++k) {
            std::snprintf(buf, sizeof buf, "%s%02X", k == i ? "" : " ", listed.Bytes[k]);
            hex += buf;
        }
        if (i == 0)
            std::snprintf(buf, sizeof buf, "%5d%c%-5s  %-11s  ", line.Number, line.Expanded ? '+' : ' ',
                          field, hex.c_str());
        else
            std::snprintf(buf, sizeof buf, "%5s %-5s  %-11s", "", field, hex.c_str());
        out += buf;
        if (i == 0) out += line.Text;
        while (!out.empty() && out.back() == ' ') out.pop_back();
        out += '\n';
        i += 4;
    } while (i < listed.Bytes.size());
    for (const auto& [cause, column] : ctx.LineErrors) out += "***** error: " + cause + "\n";
    for (const auto& [cause, column] : ctx.LineWarnings) out += "***** warning: " + cause + "\n";
}

// ---- Statements ---------------------------------------------------------------------------------------

// M80's `.COMMENT *text*`: the first character after it opens the comment, its next one ends it.
void BeginComment(TContext& ctx, std::string_view rest) {
    size_t open = rest.find_first_not_of(" \t");
    if (open == std::string_view::npos) throw TSyntaxError{".COMMENT needs a character to open and close it"};
    // When the closing character is on the same line the comment is already over. Otherwise
    // RunLine drops the following lines, including the whole line that holds the character.
    if (rest.find(rest[open], open + 1) == std::string_view::npos) ctx.CommentEnd = rest[open];
}

// Runs one statement. The order of the tests matters: conditionals and body words come first, then
// macros, and only then instructions and directives through RunStatement.
void Dispatch(TContext& ctx, const THead& head, std::string_view text, TListed& listed) {
    std::string_view rest = text.substr(head.RestColumn);
    size_t base = ctx.Place.Column + head.RestColumn;
    const std::string& word = head.Word;
    ctx.LineStart = ctx.Pc; // $ of this statement
    if (IsIfWord(word) || word == "ELSE" || word == "ENDIF") {
        if (!head.Label.empty()) DefineLabel(ctx, head.Label, head.LabelColumn);
        return Conditional(ctx, head, rest, base);
    }
    if (IsBodyWord(word)) return BeginBody(ctx, head, rest, base);
    if (word == "ENDM") throw TSyntaxError{"ENDM without MACRO, REPT, IRP or IRPC", long(head.WordColumn)};
    if (word == "EXITM") return ExitMacro(ctx);
    if (word == "LOCAL") return Local(ctx, rest);
    if (word == ".COMMENT") return BeginComment(ctx, rest);
    // Set only from here on, so lines with conditionals, MACRO, REPT, LOCAL and the like are
    // listed without an address.
    listed.HasAddress = true;
    if (auto macro = ctx.Macros.find(word); macro != ctx.Macros.end()) {
        if (!head.Label.empty()) DefineLabel(ctx, head.Label, head.LabelColumn);
        return CallMacro(ctx, word, macro->second, rest);
    }
    TStatementResult r = RunStatement(ctx, head, text);
    // Several statements on one line share a listing entry: the address is that of the first
    // bytes, and the later bytes are appended.
    if (!r.Bytes.empty() && !listed.HasBytes) {
        listed.HasBytes = true;
        listed.Address = ctx.Pc;
    }
    listed.Bytes.insert(listed.Bytes.end(), r.Bytes.begin(), r.Bytes.end());
    if (r.ListedValue) listed.Value = r.ListedValue;
    Emit(ctx, r.Bytes);
}

void RunPiece(TContext& ctx, size_t offset, std::string_view text, TListed& listed) {
    size_t lead = text.find_first_not_of(" \t\r");
    if (lead == std::string_view::npos || text[lead] == ';') return;
    ctx.Place.Column = offset;
    ctx.Place.Start = offset + lead;
    THead head = ScanHead(ctx, text);
    // ScanHead counts from the start of the piece; adding offset makes the columns count from the
    // start of the line, as errors need.
    head.LabelColumn += offset;
    head.WordColumn += offset;
    try {
        // Collecting comes before skipping and running, so an IF inside a macro body is only
        // stored here and is evaluated at each expansion.
        if (ctx.Collect) return CollectLine(ctx, head, text);
        if (IsSkipping(ctx)) return SkipConditional(ctx, head);
        Dispatch(ctx, head, text, listed);
    } catch (const TSyntaxError& e) { AddLineError(ctx, e.Cause, e.Column); }
}

// Takes the errors of the line into the assembly; false when there are too many to go on.
bool KeepErrors(TContext& ctx) {
    const std::string& file = ctx.Source.Files[size_t(ctx.Place.File)];
    for (auto& [cause, column] : ctx.LineWarnings)
        if (ctx.Out->Warnings.size() < MaxErrors)
            ctx.Out->Warnings.push_back({file, ctx.Place.Line, cause, column});
    for (auto& [cause, column] : ctx.LineErrors) {
        if (ctx.Out->Errors.size() >= MaxErrors) {
            ctx.Out->Errors.push_back({file, ctx.Place.Line, "too many errors; stopping here", 0});
            return false;
        }
        ctx.Out->Errors.push_back({file, ctx.Place.Line, std::move(cause), column});
    }
    return true;
}

// A '*' in the first column starts a comment line (CP/M's ASM); so does a '$' before a letter, an
// ASM80 control line ($TITLE, $NOLIST, $MOD80), which sets only how that assembler lists.
bool IsCommentLine(const TFetched& line) {
    // Applies to source lines only; a line from an expansion is read as a statement whatever its
    // first character.
    if (line.Expanded || line.Text.empty()) return false;
    return line.Text[0] == '*' || (line.Text[0] == '$' && line.Text.size() > 1 &&
                                   std::isalpha(static_cast<unsigned char>(line.Text[1])));
}

// Runs all the statements of one line and, in the final pass, lists it and keeps its errors. False
// ends the pass.
bool RunLine(TContext& ctx, const TFetched& line) {
    ctx.LineErrors.clear();
    ctx.LineWarnings.clear();
    ctx.Place = {line.File, line.Number, 0, 0, line.Expanded};
    ctx.LineStart = ctx.Pc;
    TListed listed;
    listed.Address = ctx.Pc;
    if (ctx.CommentEnd) { // a line of a .COMMENT block: nothing of it counts up to its end
        if (line.Text.find(ctx.CommentEnd) != std::string::npos) ctx.CommentEnd = 0;
    } else if (!line.Error.empty()) {
        ctx.Place.Start =
            line.Text.find_first_not_of(" \t") == std::string::npos ? 0 : line.Text.find_first_not_of(" \t");
        // An error attached to the line when the source was read counts only where the line would
        // be assembled, not in a skipped branch or in a body being collected.
        if (!ctx.Collect && !IsSkipping(ctx)) AddLineError(ctx, line.Error);
    } else if (!line.Include && !IsCommentLine(line)) {
        for (const auto& [offset, piece] : SplitStatements(line.Text)) {
            RunPiece(ctx, offset, piece, listed);
            if (ctx.Ended) break;
        }
    }
    // Errors met in a layout pass are dropped here; they may come only from values not known yet,
    // and the final pass finds the real ones again.
    if (!ctx.Final) return true;
    if (!listed.HasBytes) listed.Address = ctx.LineStart;
    // The listing must come before KeepErrors, which moves the texts out of LineErrors.
    if (ctx.Options.MakeListing) ListLine(ctx, line, listed);
    return KeepErrors(ctx);
}

// Reads the source once from the top. Everything that steers the reading is reset so that each
// pass takes the same path; the symbols are not, because their values from the last pass are what
// resolves forward references.
void RunPass(TContext& ctx) {
    ctx.Pc = 0;
    ctx.Ended = false;
    ctx.Unsettled = false;
    ctx.Macros.clear();
    ctx.Collect.reset();
    ctx.Frames.clear();
    ctx.Conditionals.clear();
    ctx.SourceNext = 0;
    ctx.ExpandedLines = 0;
    ctx.LocalCount = 0;
    ctx.LastGlobal.clear();
    ctx.Radix = 10;
    ctx.CommentEnd = 0;
    int lastFile = 0;
    TFetched line;
    while (!ctx.Ended && NextLine(ctx, line)) {
        // A heading marks each change of file, also when a macro defined in another file is
        // expanded. The main file is number 0 and gets no heading at the start.
        if (ctx.Final && ctx.Options.MakeListing && line.File != lastFile) {
            ctx.Out->Listing += "; " + ctx.Source.Files[size_t(line.File)] + "\n";
            lastFile = line.File;
        }
        // After too many errors the checks below are skipped as well, so nothing follows the
        // closing entry.
        if (!RunLine(ctx, line)) return;
    }
    if (ctx.Collect)
        PassError(ctx, ctx.Collect->File, ctx.Collect->Line, ctx.Collect->Word + " without ENDM");
    for (const TConditional& c : ctx.Conditionals) PassError(ctx, c.File, c.Line, "IF without ENDIF");
}

} // namespace

std::string EscapeControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Without the cast, bytes from 80H up would be negative where char is signed and would be
        // escaped too; as it is, UTF-8 text in names passes unchanged.
        auto byte = static_cast<unsigned char>(c);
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

namespace {

std::string FormatMessage(const TAsmError& e, const char* kind) {
    std::string where = e.File + ":";
    if (e.Line > 0) where += std::to_string(e.Line) + ":";
    if (e.Line > 0 && e.Column > 0) where += std::to_string(e.Column) + ":";
    return EscapeControls(where + " " + kind + ": " + e.Cause);
}

} // namespace

std::string FormatError(const TAsmError& error) { return FormatMessage(error, "error"); }
std::string FormatWarning(const TAsmError& warning) { return FormatMessage(warning, "warning"); }

TAssembly Assemble(std::string_view source, std::string_view fileName, const TAssembleOptions& options) {
    TAssembly out;
    auto ctx = std::make_unique<TContext>();
    ctx->Out = &out;
    ctx->Options = options;
    if (source.size() > options.MaxSourceBytes) {
        out.Errors.push_back({std::string(fileName), 0, SourceTooLarge(options.MaxSourceBytes)});
        return out;
    }
    AddFile(ctx->Source, source, std::string(fileName), options);

    // Layout passes until the values settle, or stop changing (an undefined label or a symbol defined
    // through itself never settles; the final pass reports it), or the passes run out.
    for (ctx->Pass = 0;; ++ctx->Pass) {
        // The first pass has nothing to compare with, so it counts as changed; an unsettled source
        // therefore gets a second pass, while a settled one goes straight to the final pass.
        ctx->Changed = ctx->Pass == 0;
        RunPass(*ctx);
        if (!ctx->Unsettled || !ctx->Changed || ctx->Overflowed) break;
        if (ctx->Pass + 1 >= MaxLayoutPasses) {
            ctx->OutOfPasses = true;
            break;
        }
    }
    // The final pass gets a number of its own, so a symbol stamped with it was defined in that
    // pass.
    ++ctx->Pass;
    ctx->Final = true;
    ctx->Owner.assign(0x10000, -1);
    RunPass(*ctx);

    out.Files = ctx->Source.Files;
    std::map<std::string, const TSymbol*, TNoCaseLess> sorted;
    // Names defined only in a layout pass are left out. The map orders the rest without regard to
    // case, and its pointers stay valid because ctx lives until the return.
    for (const auto& [key, s] : ctx->Symbols)
        if (s.Pass == ctx->Pass) sorted.emplace(s.Name, &s);
    if (!sorted.empty() && options.MakeListing) out.Listing += "\nSymbols:\n";
    for (const auto& [name, s] : sorted) {
        out.Symbols.emplace(name, s->Value);
        if (!s->Address) out.Constants.insert(name);
        if (!options.MakeListing) continue;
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
    return Assemble(*file.Text, path, options);
}

} // namespace qel::assembler
