// SPDX-License-Identifier: MIT
// The two instantiations of the run loop, for tests that must hold for both: the fast run (no debugger)
// and the debugger's, armed with breakpoints and watchpoints over the whole address space that count
// every hit but never stop, a trace and a write observer. Every hook of the debugger's run then runs, and
// none of them may change what the machine computes.
#pragma once

#include "machine/debug.h"
#include "machine/machine.h"

#include <cstdint>
#include <memory>
#include <ostream>

namespace qel::test {

enum class TRunLoop : uint8_t { Fast, Debug };

inline constexpr TRunLoop RunLoops[] = {TRunLoop::Fast, TRunLoop::Debug};

const char* Name(TRunLoop loop);
inline void PrintTo(TRunLoop loop, std::ostream* out) { *out << Name(loop); }

// A debugger that watches everything and never stops, and what it saw.
struct TQuietDebugger {
    TDebugger D;
    uint64_t Traced = 0; // instructions the trace saw
    uint64_t Writes = 0; // bytes the write observer heard
    TQuietDebugger();
};

// Attaches a quiet debugger for TRunLoop::Debug (kept in `debugger`), none for Fast.
void UseRunLoop(TMachine& m, TRunLoop loop, std::unique_ptr<TQuietDebugger>& debugger);

} // namespace qel::test
