// SPDX-License-Identifier: MIT
// Symbol files: any text is a table or an error naming the file and the line; a table's file, written
// again, reads back to the same names at the same addresses, and the disassembler's names are addresses.
#include "disasm/symbols.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qel::assembler;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    TSymbolTable table;
    table["KEPT"] = 1;
    std::string error;
    if (!ParseSymbolFile(text, "game.sym", table, error)) {
        if (!error.starts_with("game.sym:")) std::abort();
        if (table.size() != 1 || table.begin()->second != 1) std::abort(); // left unchanged
        return 0;
    }
    TSymbolTable addresses;
    for (const auto& [name, value] : table)
        if (value >= 0 && value <= 0xFFFF) addresses[name] = value;
    TSymbolTable again;
    if (!ParseSymbolFile(FormatSymbolFile(table, "game.asm"), "again.sym", again, error)) std::abort();
    if (again != addresses) std::abort();
    for (const auto& [address, name] : NamesByAddress(table))
        if (table.find(name) == table.end() || table.find(name)->second != address) std::abort();
    return 0;
}
