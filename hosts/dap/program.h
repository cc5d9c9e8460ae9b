// SPDX-License-Identifier: MIT
// The program a launch names: an RKP file as it is, or an assembly source that qel-asm turns into an
// RKP with its symbols and line map, in a work folder of the adapter's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qel::dap {

struct TProgramFiles {
    std::vector<uint8_t> Rkp;
    std::string Name;                  // for the session's notes
    std::string Symbols, Map;          // paths; empty when there is none
    std::vector<std::string> Warnings; // what the editor should be told (the assembler's own words too)
};

// An assembly source by its name (.asm, .a80, .s, any case).
bool IsAssemblySource(const std::string& path);

// Assembles source with the assembler program into workDir: prog.rkp, prog.sym and, when the assembler
// writes one, prog.map. False and the assembler's messages when it fails.
bool AssembleSource(const std::string& assembler, const std::string& source, const std::string& workDir,
                    TProgramFiles& files, std::string& error);

// The assembler to run: the one given, else qel-asm beside qel-dap, else qel-asm on the PATH.
std::string FindAssembler(const std::string& given, const std::string& programDir);

// A fresh folder for the work files (under TMPDIR or /tmp); empty on failure.
std::string MakeWorkDir();

} // namespace qel::dap
