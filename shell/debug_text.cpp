// SPDX-License-Identifier: MIT
#include "shell/debug_text.h"

#include "disasm/disasm.h"
#include "disasm/symbols.h"
#include "machine/bus.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace qel {

// Letters and bits run in the same order, so a new flag has to be added at the same position in
// both. A clear flag turns its letter into a dash: with only Z and CY set the result is "-Z--C".
std::string FormatFlags(const TCpuState& c) {
    std::string f = "SZAPC";
    const uint8_t bits[] = {GetFlag(c, TFlag::S), GetFlag(c, TFlag::Z), GetFlag(c, TFlag::AC),
                            GetFlag(c, TFlag::P), GetFlag(c, TFlag::CY)};
    for (int i = 0; i < 5; ++i)
        if (!bits[i]) f[i] = '-';
    return f;
}

std::string FormatRegisters(const TCpuState& c) {
    char text[80];
    std::snprintf(text, sizeof text, "A=%02X BC=%04X DE=%04X HL=%04X SP=%04X F=%s INTE=%d", c.A, c.BC, c.DE,
                  c.HL, c.SP, FormatFlags(c).c_str(), c.INTE ? 1 : 0);
    return text;
}

// The disassembler pulls its bytes through a callback on the const machine, and its length then
// decides how many bytes are read again for the hex column.
TInstructionText DisassembleAt(const TMachine& m, uint16_t address, const TSymbolNames* symbols) {
    auto read = [&m](uint16_t a) { return PeekMemory(m, a); };
    assembler::TDisassembled d = assembler::Disassemble(address, read, symbols);
    TInstructionText t;
    t.Length = d.Length;
    t.Text = d.Text;
    // Room for a space, two digits and the terminating zero.
    char hex[4];
    for (int i = 0; i < d.Length; ++i) {
        // The cast wraps the address, so an instruction starting at FFFF continues at 0000.
        std::snprintf(hex, sizeof hex, i ? " %02X" : "%02X", PeekMemory(m, uint16_t(address + i)));
        t.Bytes += hex;
    }
    return t;
}

std::string FormatInstruction(const TMachine& m, uint16_t address, const TSymbolNames* symbols) {
    TInstructionText t = DisassembleAt(m, address, symbols);
    char text[32];
    std::snprintf(text, sizeof text, "%04X  %-8s  ", address, t.Bytes.c_str());
    // The instruction text is appended outside the fixed buffer, so a long symbol name cannot be
    // cut here.
    return text + t.Text;
}

// Names are tried before numbers, so a symbol spelled like a hex number wins over that number.
// Without a matching symbol the text is hexadecimal with or without a mark: "10" gives 16.
std::optional<uint16_t> ParseAddress(const std::string& text, const TSymbols* symbols) {
    if (symbols) {
        // AddSymbolFile stores the keys in upper case, so the lookup must use the same case.
        std::string upper = text;
        for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        if (auto found = symbols->Values.find(upper); found != symbols->Values.end()) return found->second;
    }
    std::string digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits.erase(0, 2);
    else if (!digits.empty() && (digits.back() == 'h' || digits.back() == 'H'))
        digits.pop_back();
    while (digits.size() > 4 && digits[0] == '0') digits.erase(0, 1);
    // With one to four hex digits guaranteed, the stoul below cannot throw and its result fits 16
    // bits.
    if (digits.empty() || digits.size() > 4 ||
        digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return std::nullopt;
    return uint16_t(std::stoul(digits, nullptr, 16));
}

namespace {

std::string Trimmed(std::string_view text) {
    // Blank text leaves both positions at npos, and the check on the first one returns an empty
    // string before they are used.
    size_t from = text.find_first_not_of(" \t"), to = text.find_last_not_of(" \t");
    return from == std::string_view::npos ? std::string() : std::string(text.substr(from, to - from + 1));
}

// Sets all three flags anew and returns false when none applies. Execute stands alone: "rx" is
// refused.
bool PointKinds(std::string_view kinds, TPointSpec& point) {
    std::string k = Trimmed(kinds);
    for (char& ch : k) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    point.Read = k == "r" || k == "rw" || k == "wr";
    point.Write = k == "w" || k == "rw" || k == "wr";
    point.Execute = k == "x";
    return point.Read || point.Write || point.Execute;
}

} // namespace

std::optional<TPointSpec> ParsePointSpec(std::string_view text, const TSymbols* symbols,
                                         std::string_view defaultKinds, std::string& error) {
    TPointSpec point;
    size_t comma = text.find(',');
    // The default applies only when there is no comma; a comma with nothing after it is an error.
    if (!PointKinds(comma == std::string_view::npos ? defaultKinds : text.substr(comma + 1), point)) {
        error = "what it watches is r, w, rw or x: " + std::string(text);
        return std::nullopt;
    }
    std::string_view range = text.substr(0, comma);
    // The first dash splits the range, so a symbol name containing a dash cannot be used here.
    // Both ends are inclusive: "100-1FF,w" watches writes from 0100 to 01FF, and a single address
    // becomes a range of one.
    size_t dash = range.find('-');
    std::string firstText = Trimmed(range.substr(0, dash));
    std::string lastText = dash == std::string_view::npos ? firstText : Trimmed(range.substr(dash + 1));
    std::optional<uint16_t> first = ParseAddress(firstText, symbols);
    std::optional<uint16_t> last = ParseAddress(lastText, symbols);
    if (!first || !last) {
        // An end left blank, as in "100-", has nothing to quote, so the message shows the whole
        // text.
        std::string bad = first ? lastText : firstText;
        error = "not an address or a known name: " + (bad.empty() ? std::string(text) : bad);
        return std::nullopt;
    }
    if (*last < *first) {
        error = "the range ends before it starts: " + std::string(text);
        return std::nullopt;
    }
    point.First = *first;
    point.Last = *last;
    return point;
}

bool LoadSymbolsBeside(const std::string& rkpPath, TSymbols& symbols, std::string& error) {
    std::string path = assembler::SymbolFileFor(rkpPath), mapPath = assembler::LineMapFor(rkpPath);
    std::error_code ec;
    // A symbol file that does not exist is no error, and one that fails to load does not keep the
    // line map from being tried.
    bool ok = !std::filesystem::exists(path, ec) || AddSymbolFile(path, symbols, error);
    if (!std::filesystem::exists(mapPath, ec)) return ok;
    assembler::TLineMap map;
    std::string mapError;
    if (!assembler::LoadLineMap(mapPath, map, mapError)) {
        // When both files fail, the symbol file's message is the one kept.
        if (ok) error = mapError;
        return false;
    }
    symbols.LineMaps.push_back(std::move(map));
    return ok;
}

std::optional<assembler::TSourceLine> SourceLineAt(const TSymbols& symbols, uint16_t address) {
    // Where several maps cover the address, the one loaded first answers.
    for (const assembler::TLineMap& map : symbols.LineMaps)
        if (std::optional<assembler::TSourceLine> line = assembler::LineAt(map, address)) return line;
    return std::nullopt;
}

// Returns nullopt, with error untouched, when the text does not have the form file:line. An empty
// list means the form was right but no address was found, and error says why.
std::optional<std::vector<uint16_t>> SourceLineAddresses(const TSymbols& symbols, std::string_view text,
                                                         std::string& error) {
    // Searching from the end lets the file part contain colons itself.
    size_t colon = text.rfind(':');
    // At most eight digits may follow the colon, so the stoi below cannot overflow an int.
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size() ||
        text.find_first_not_of("0123456789", colon + 1) != std::string_view::npos || text.size() - colon > 9)
        return std::nullopt;
    std::string file(text.substr(0, colon));
    int line = std::stoi(std::string(text.substr(colon + 1)));
    std::vector<uint16_t> places;
    for (const assembler::TLineMap& map : symbols.LineMaps) {
        std::optional<uint32_t> index = assembler::FindMapFile(map, file);
        if (!index) continue;
        // A line without code moves on to the next one that has some, and a line whose code lies
        // in several ranges gives the start of each.
        if (std::optional<int> code = assembler::NextLineWithCode(map, *index, line))
            for (const assembler::TLineRange& r : assembler::RangesOfLine(map, *index, *code))
                places.push_back(r.First);
        if (places.empty()) error = "no code at or after line " + std::to_string(line) + " of " + file;
        // The first map that knows the file settles the answer, even when it yields no address.
        return places;
    }
    error = symbols.LineMaps.empty() ? "no line map to find " + std::string(text) + " in"
                                     : file + " is no file of the line maps";
    return places;
}

std::string SourceLineText(const TSymbols& symbols, uint16_t address) {
    std::optional<assembler::TSourceLine> line = SourceLineAt(symbols, address);
    return line ? std::string(line->File) + ":" + std::to_string(line->Line) : std::string();
}

bool AddSymbolFile(const std::string& path, TSymbols& symbols, std::string& error) {
    assembler::TSymbolTable table;
    assembler::TNameSet constants;
    // A failed load returns before symbols is touched.
    if (!assembler::LoadSymbolFile(path, table, error, &constants)) return false;
    for (const auto& [name, value] : table) {
        if (value < 0 || value > 0xFFFF) continue;
        std::string upper = name;
        for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        // A name loaded again takes the newer value.
        symbols.Values[upper] = uint16_t(value);
        if (constants.count(name)) continue; // a number is typed by name, never shown for an address
        auto [shown, added] = symbols.Names.emplace(uint16_t(value), name);
        // The first name for an address stays, unless it has an underscore and the new one has
        // none: START replaces START_1, but not the other way round.
        if (!added && shown->second.find('_') != std::string::npos && name.find('_') == std::string::npos)
            shown->second = name;
    }
    return true;
}

bool TTraceWriter::Open(const std::string& path, uint64_t limit, std::string& error) {
    if (!File.Open(path, error)) {
        error = "cannot write the trace: " + error;
        return false;
    }
    // The limit counts lines, not bytes.
    Limit = limit;
    return true;
}

void TTraceWriter::Line(const TMachine& m, const TSymbolNames* symbols) {
    // Unsigned 32-bit subtraction survives a wrap of TotalCycles: from FFFFFFF0 to 00000010 adds
    // 32. This runs before the early return below, so cycles keep adding up even when no line is
    // written. The first call has no earlier total to subtract and leaves the count alone.
    if (Started) Cycles += uint32_t(m.TotalCycles - LastTotal);
    Started = true;
    LastTotal = m.TotalCycles;
    if (!File.IsOpen() || Count >= Limit) return;
    ++Count;
    // Printed field by field: a line allocates nothing but a disassembly longer than a short string.
    TInstructionText t = DisassembleAt(m, m.Cpu.PC, symbols);
    const TCpuState& c = m.Cpu;
    char line[160];
    // The registers are printed as they stand with PC at the instruction shown, before it runs.
    int n = std::snprintf(
        line, sizeof line,
        "%10llu %04X  %-8s  %-20s A=%02X BC=%04X DE=%04X HL=%04X SP=%04X F=%c%c%c%c%c INTE=%d\n",
        (unsigned long long)Cycles, c.PC, t.Bytes.c_str(), t.Text.c_str(), c.A, c.BC, c.DE, c.HL, c.SP,
        GetFlag(c, TFlag::S) ? 'S' : '-', GetFlag(c, TFlag::Z) ? 'Z' : '-', GetFlag(c, TFlag::AC) ? 'A' : '-',
        GetFlag(c, TFlag::P) ? 'P' : '-', GetFlag(c, TFlag::CY) ? 'C' : '-', c.INTE ? 1 : 0);
    // snprintf returns the length the full text would need, so the count is held to what the
    // buffer really contains.
    if (n > 0) File.Write(std::string_view(line, std::min(size_t(n), sizeof line - 1)));
}

bool TTraceWriter::Finish(std::string& error) {
    // A trace that is not open counts as finished, so callers need not check first.
    if (!File.IsOpen()) return true;
    if (!File.Finish(error)) {
        error = "cannot write the trace: " + error;
        return false;
    }
    return true;
}

} // namespace qel
