// SPDX-License-Identifier: MIT
// Keys the window types into the machine by itself (a game's load-and-run): a key script played one
// tick at a time beside the keys the user holds. A small stand-in for a full typing engine.
#pragma once

#include "shell/input.h"
#include "shell/key_script.h"

#include <span>
#include <string>
#include <string_view>

namespace qel {

class TKeySequencer {
  public:
    // Queues a key script (the headless runner's syntax) in place of anything still queued; false and a
    // message on a syntax error.
    bool Start(std::string_view script, std::string& error);
    void Cancel();
    bool Busy() const { return Tick * TickNs < Script.EndNs; }
    // The keys the sequence holds during this tick; each call is the next tick.
    TVirtualKeys NextTick();

  private:
    static constexpr int64_t TickNs = 20'000'000;
    TKeyScript Script;
    size_t Next = 0;   // the next key event to apply
    TVirtualKeys Held; // the keys the sequence holds now
    int64_t Tick = 0;
};

// The monitor line that runs a game: load the block from the queued file, then start it at its first
// address (read from the RKP header). Empty when the file is too short to have a header.
std::string LoadAndRunScript(std::span<const uint8_t> rkpFile);

} // namespace qel
