// SPDX-License-Identifier: MIT
// The debugger's words for the runner and the window: registers and flags on one line, an instruction
// with its address, bytes and disassembly, addresses typed by the user, the symbols that go with a game,
// and the instruction trace written to a file.
#pragma once

#include "disasm/line_map.h"
#include "machine/machine.h"
#include "util/output_file.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// Names for addresses (one per address), as the disassembler shows them.
using TSymbolNames = std::map<uint16_t, std::string>;

// A game's symbols: one name per address to show, every name to look up, and the line maps that say
// which source line placed each byte.
struct TSymbols {
    TSymbolNames Names;
    std::map<std::string, uint16_t> Values; // by the name in upper case
    std::vector<assembler::TLineMap> LineMaps;
};

// The source line that placed the byte at the address, from the first line map that knows it.
std::optional<assembler::TSourceLine> SourceLineAt(const TSymbols& symbols, uint16_t address);
// "game.asm:12", or empty when no line map knows the address.
std::string SourceLineText(const TSymbols& symbols, uint16_t address);
// The places a source line typed as FILE:LINE put code (a line without code takes the next line that
// has), from the first line map that names the file. Nothing when the text is no FILE:LINE; an empty
// list and a message when it names no code.
std::optional<std::vector<uint16_t>> SourceLineAddresses(const TSymbols& symbols, std::string_view text,
                                                         std::string& error);

// "A=00 BC=0000 DE=0000 HL=0000 SP=76CF F=SZ-A-P-C INTE=0", a flag that is clear shown as '-'.
std::string FormatRegisters(const TCpuState& c);
// The flags as five letters S Z A P C, '-' for a clear one.
std::string FormatFlags(const TCpuState& c);

struct TInstructionText {
    int Length = 1;
    std::string Bytes; // "C3 00 E0"
    std::string Text;  // "JMP COLD"
};
// The instruction at the address, read without side effects, with names from symbols.
TInstructionText DisassembleAt(const TMachine& m, uint16_t address, const TSymbolNames* symbols);
// "F800  C3 00 E0  JMP COLD"
std::string FormatInstruction(const TMachine& m, uint16_t address, const TSymbolNames* symbols);

// An address: a name of symbols (any case), or hexadecimal digits (with an optional H or 0x).
std::optional<uint16_t> ParseAddress(const std::string& text, const TSymbols* symbols);

// A breakpoint or watchpoint as the user types it: ADDR or FIRST-LAST (each an address as ParseAddress
// reads it), then optionally a comma and what it watches: r (reads), w (writes), rw (both) or x
// (execution). Without one it takes defaultKinds. Nothing and a message when it is no such point.
struct TPointSpec {
    uint16_t First = 0, Last = 0; // both included
    bool Read = false, Write = false, Execute = false;
};
std::optional<TPointSpec> ParsePointSpec(std::string_view text, const TSymbols* symbols,
                                         std::string_view defaultKinds, std::string& error);

// The symbols of a symbol file, added to symbols: false and a message when it cannot be read or gives a
// name twice. Every name can be typed; only the addresses (not the names marked EQU, numbers) are shown
// in place of an address. Where several names share an address, the one shown is the first without an
// underscore (a program's own label rather than a name from machine.inc), else the first.
bool AddSymbolFile(const std::string& path, TSymbols& symbols, std::string& error);

// The symbols of GAME.sym beside GAME.rkp, added to symbols as AddSymbolFile adds them, and the line map
// GAME.map beside it. True when there is none; false and a message when one cannot be read or a name is
// given twice (what could be read is kept).
bool LoadSymbolsBeside(const std::string& rkpPath, TSymbols& symbols, std::string& error);

// The instruction trace: one line per instruction before it runs,
//     CYCLES PC  BYTES  DISASSEMBLY  REGISTERS
// at most Limit lines; written through util/output_file.h (a temporary file beside the target, renamed
// over it at Finish; a FIFO or a device written in place).
class TTraceWriter {
  public:
    TTraceWriter() = default;
    TTraceWriter(const TTraceWriter&) = delete;
    TTraceWriter& operator=(const TTraceWriter&) = delete;
    ~TTraceWriter() = default;

    // Opens the temporary file; false and a message when the folder cannot take it.
    bool Open(const std::string& path, uint64_t limit, std::string& error);
    void Line(const TMachine& m, const TSymbolNames* symbols);
    // Renames the trace into place; false and a message when it cannot be written.
    bool Finish(std::string& error);
    uint64_t Lines() const { return Count; }

  private:
    TOutputFile File;
    uint64_t Limit = 0, Count = 0, Cycles = 0;
    uint32_t LastTotal = 0;
    bool Started = false;
};

} // namespace qel
