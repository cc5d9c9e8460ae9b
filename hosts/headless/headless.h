// SPDX-License-Identifier: MIT
// The headless runner: a thin host of the session on a virtual clock that advances exactly 20 ms per
// tick, with scripted keys, a queue of tape files and the run's outputs written at the end. The same
// arguments give the same screen, picture, sound and files.
#pragma once

#include "shell/headless.h"
#include "shell/session.h"

#include <string>
#include <vector>

namespace qel {

struct THeadlessResult {
    // 0 done, 1 --until not reached in time or a bad GAME.sym or GAME.map, 2 a usage or file error, 3 a
    // breakpoint or watchpoint
    int ExitStatus = 0;
    std::string Screen; // the screen text, 30 lines of 78 characters, trailing spaces trimmed
    uint64_t Beeps = 0;
    std::vector<std::string> Errors; // messages of the tape-load trap and of the runner
    int64_t Ticks = 0;
    // Each stop of a breakpoint or watchpoint: the access (a watchpoint's), the instruction, the registers.
    std::string BreakReport;
    std::string Report; // what the script's reverse-debugging commands found, in order
};

THeadlessResult RunHeadless(const THeadlessOptions& options);

} // namespace qel
