// SPDX-License-Identifier: MIT
#include "tests/support/run_loops.h"

namespace qel::test {

const char* Name(TRunLoop loop) { return loop == TRunLoop::Fast ? "Fast" : "Debug"; }

TQuietDebugger::TQuietDebugger() {
    for (TBreakKind kind : {TBreakKind::Execute, TBreakKind::Read, TBreakKind::Write}) {
        int id = AddBreakpoint(D, kind, 0x0000, 0xFFFF);
        // The largest possible count, so hits are used up as ignored ones and the run goes on.
        FindBreakpoint(D, id)->IgnoreCount = ~uint64_t(0);
    }
    // Both callbacks capture `this`, so the object must stay at its address while they are in use.
    D.BeforeInstruction = [this](const TMachine&) { ++Traced; };
    D.OnWrite = [this](const TWriteEvent&) { ++Writes; };
}

// The machine gets a plain pointer; the caller's `debugger` must outlive its use by the machine.
void UseRunLoop(TMachine& m, TRunLoop loop, std::unique_ptr<TQuietDebugger>& debugger) {
    debugger.reset();
    m.Debugger = nullptr;
    if (loop == TRunLoop::Fast) return;
    debugger = std::make_unique<TQuietDebugger>();
    m.Debugger = &debugger->D;
}

} // namespace qel::test
