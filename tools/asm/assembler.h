// SPDX-License-Identifier: MIT
// A multi-pass Intel 8080 assembler in the Intel syntax and the CP/M-era dialects built on it (Intel's
// ASM80, CP/M's ASM and MAC, Microsoft's M80): macros (MACRO/ENDM with LOCAL, REPT, IRP, IRPC, EXITM),
// conditionals (IF/ELSE/ENDIF and their IFDEF, IFB, IFIDN kin), SET/DEFL, `!` between statements. The
// build assembles the monitor ROM and the example programs with it; desktop/man/qel-asm.1.in is the
// dialect's full description.
//
// Source lines are `[label[:]] [mnemonic [operands]] [; comment]`; a label without a colon must start
// in the first column. Names are case-insensitive; a `$` inside a name is ignored (BDOS$ENTRY is
// BDOSENTRY); `.name` is a local label, scoped to the last global label. Expressions follow Intel's
// precedence, from tightest: HIGH LOW (and unary - + ~); * / MOD % SHL << SHR >>; + -; EQ NE LT LE GT GE;
// NOT; AND &; OR | XOR ^. Values are whole numbers checked where they are used: a byte must lie in
// -128..255, a word in -32768..65535.
//
// Limits that keep any input from exhausting the host: INCLUDE files nest at most 16 deep and a file may
// not include itself (directly or through others); only regular files are read; the source with all its
// INCLUDE files holds at most 16 MB and 262 144 lines (TAssembleOptions); macro and repeat expansions
// nest at most 64 deep and give at most 524 288 lines a pass; an expression nests at most 256 deep
// (parentheses and unary operators); forward references settle within 16 passes; at most 100 errors are
// kept, then "too many errors" ends the assembly.
#pragma once

#include "disasm/symbols.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel::assembler {

struct TAsmError {
    std::string File;
    int Line = 0;
    std::string Cause;
    int Column = 0; // 1-based; 0 when the message is about the whole line
};

// The most errors one assembly reports before it stops.
constexpr size_t MaxErrors = 100;

// "file:line:col: error: cause" (no column when there is none), control bytes shown as \x1B so that a
// message never drives the terminal. FormatWarning says "warning:".
std::string FormatError(const TAsmError& error);
std::string FormatWarning(const TAsmError& warning);
std::string EscapeControls(std::string_view text);

// The bytes one statement wrote: where they went and which line wrote them.
struct TChunk {
    uint16_t Address = 0;
    uint32_t Size = 0;
    std::string File;
    int Line = 0;
};

struct TAssembly {
    std::vector<uint8_t> Memory = std::vector<uint8_t>(0x10000); // the 64K address space
    std::vector<bool> Written = std::vector<bool>(0x10000);      // which bytes of Memory the source wrote
    std::vector<TChunk> Chunks;                                  // in source order
    TSymbolTable Symbols;                                        // labels and EQU/SET names
    TNameSet Constants;            // the names of Symbols that are numbers, not addresses (EQU of a number)
    std::optional<uint16_t> Entry; // the operand of END
    std::string Listing;           // empty unless TAssembleOptions::MakeListing
    std::vector<TAsmError> Errors;
    std::vector<TAsmError> Warnings;
    std::vector<std::string> Files; // the source and every INCLUDE file read, as named

    bool Ok() const { return Errors.empty(); }
};

struct TAssembleOptions {
    // Reads an INCLUDE file by its path; nothing when it cannot be read. Unset: read from disk.
    std::function<std::optional<std::string>(const std::string& path)> ReadFile;
    // The most the source and its INCLUDE files may hold together: far more than 64 KB of code needs.
    size_t MaxSourceBytes = 16u << 20;
    size_t MaxSourceLines = 1u << 18;
    // The most lines macro and repeat expansions may give in one pass.
    size_t MaxExpandedLines = 1u << 19;
    // Folders searched for an INCLUDE file after the including file's own, in order (-I).
    std::vector<std::string> IncludeDirs;
    // Whether TAssembly::Listing is made (it may be several times the source's size).
    bool MakeListing = true;
};

// fileName names the source in errors and the listing; INCLUDE paths are taken relative to its folder.
TAssembly Assemble(std::string_view source, std::string_view fileName, const TAssembleOptions& options = {});
// Reads the file and assembles it; a file that cannot be read gives one error on line 0 whose cause is
// the reason alone (e.g. "No such file or directory").
TAssembly AssembleFile(const std::string& path, const TAssembleOptions& options = {});

// The lowest and the highest written address; nothing when no byte was written.
std::optional<std::pair<uint16_t, uint16_t>> WrittenRange(const TAssembly& assembly);

// One error for each statement that wrote bytes outside origin .. origin + size - 1.
std::vector<TAsmError> CheckImageRange(const TAssembly& assembly, uint16_t origin, size_t size);

// The image of origin .. origin + size - 1 (at most to 0xFFFF) with unwritten bytes set to fill.
std::vector<uint8_t> ToBinary(const TAssembly& assembly, uint16_t origin, size_t size, uint8_t fill);

// The tape checksum: C += byte for every byte; B += byte + the carry out of C for all but the last.
uint16_t RkpChecksum(std::span<const uint8_t> data);

// The RKP game file of the block from the lowest to the highest written address, unwritten bytes set
// to fill: first and last address (big-endian), the data, two zero bytes, the checksum (big-endian).
// Empty when nothing was written.
std::vector<uint8_t> ToRkp(const TAssembly& assembly, uint8_t fill = 0x00);

// Intel HEX of the written bytes, as the 8080's tools wrote it: data records of up to 16 bytes over each
// run of written addresses, then the end-of-file record, which carries the END address (or 0000).
std::string ToIntelHex(const TAssembly& assembly);

// The line map for source-level debugging: "QEL line map 1", then one line per range of bytes that one
// source line emitted, "FFFF LLLL LINE PATH" (first and last address in four upper-case hex digits,
// the 1-based line, the file as named). A line of a macro maps to the macro's own line.
std::string FormatLineMap(const TAssembly& assembly);

} // namespace qel::assembler
