// SPDX-License-Identifier: MIT
#include "shell/headless.h"

#include "machine/bus.h"
#include "machine/debug.h"
#include "shell/atomic_file.h"
#include "shell/debug_text.h"
#include "shell/images.h"
#include "shell/key_latch.h"
#include "shell/key_script.h"
#include "shell/machine_sound.h"
#include "shell/pacing.h"
#include "shell/png_writer.h"
#include "shell/session.h"
#include "shell/snapshot.h"
#include "shell/sound/wav_writer.h"
#include "shell/tape_file.h"
#include "shell/typing.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <deque>
#include <memory>

namespace qel {

// Runs the machine without a window, from a list of arguments to a result with the screen text,
// messages and an exit status. ParseHeadlessArgs fills the options, and RunHeadless prepares
// everything that can be refused before the first tick, then loops over 20 ms ticks: scripted keys
// go through the latch to the host, RunTick moves the machine, and the synth catches up.
// THeadlessHost stands in for the user, answering from queues and a virtual clock. The requested
// output files are finished after the loop, so they also appear when a breakpoint ends it.
const char* const HeadlessUsage =
    "usage: qel-headless [options]\n"
    "  --rom FILE          use this 8192-byte monitor ROM instead of the built-in one\n"
    "  --font FILE         use this 8192-byte character generator instead of the built-in one\n"
    "  --tape FILE         answer the next tape load with this RKP file (repeatable; then cancel)\n"
    "  --keys SCRIPT       keys to type, e.g. 'D 0,3F<Enter>', <wait 500ms>, <hold Right 1s>, <down A>,\n"
    "                      <up A>, <pace 10ms 40ms>\n"
    "  --run SECONDS       emulated seconds to run after the key script, from 0 (default 2)\n"
    "  --until TEXT        stop once the screen shows TEXT after the key script (exit 1 if it never does)\n"
    "  --speed FACTOR      speed factor, above 0 and at most 1000 (default 1)\n"
    "  --text              print the screen as text, and the number of beeps\n"
    "  --screenshot FILE   write the last frame as a PNG file\n"
    "  --tape-out FILE     save the next tape block the machine writes (O) to this RKP file\n"
    "                      (repeatable, in order; when none is left the save is cancelled)\n"
    "  --break ADDR        stop before the instruction at ADDR (hex, or a name from GAME.sym beside a\n"
    "                      --tape GAME.rkp) and print the registers and the instruction; exit status 3\n"
    "                      (repeatable)\n"
    "  --trace FILE        write one line per instruction: cycles, PC, bytes, disassembly, registers, flags\n"
    "  --trace-limit N     at most N lines of trace (default 1000000)\n"
    "  --dump-memory FILE  write the 64 KB address space as the processor reads it, at the end\n"
    "  --save-state FILE   save a snapshot of the machine at the end of the run\n"
    "  --load-state FILE   start from a snapshot instead of power-on (its ROM, font and speed)\n"
    "  --wav FILE          write the machine's sound (beep and speaker) as a 16-bit mono 48 kHz WAV file\n"
    "exit status: 0 done, 1 --until never matched, 2 a usage or file error, 3 stopped at a --break\n";

namespace {

// Answers the session's requests without a user. RunHeadless fills the two queues once, and sets
// Down and NowNs anew before each RunTick.
class THeadlessHost : public TShellHost {
  public:
    std::deque<std::string> Tapes;
    std::deque<std::string> TapeOuts;
    TVirtualKeys Down;
    int64_t NowNs = 0;

    TVirtualKeys KeysDown() override { return Down; }
    std::optional<std::string> ChooseTapeFile() override {
        // An empty queue answers with no name, which stands for a cancelled choice. Names are used
        // up, so a file given once answers one load.
        if (Tapes.empty()) return std::nullopt;
        std::string name = Tapes.front();
        Tapes.pop_front();
        return name;
    }
    std::optional<std::string> ChooseTapeSaveFile(uint16_t, uint16_t) override {
        if (TapeOuts.empty()) return std::nullopt;
        std::string name = TapeOuts.front();
        TapeOuts.pop_front();
        return name;
    }
    int64_t PacingClockNs() override { return NowNs; }
    // Real time, unlike the pacing clock: NowNs stands still during a tick and could not measure
    // how long a load takes.
    int64_t LoadClockNs() override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

// Moves i onto the value, so that the caller's loop steps past it. The next argument is taken
// whatever it looks like, even when it starts with dashes.
bool NeedValue(const std::vector<std::string>& args, size_t& i, std::string& value, std::string& error) {
    if (i + 1 >= args.size()) {
        error = args[i] + " needs a value";
        return false;
    }
    value = args[++i];
    return true;
}

// A finite decimal number, the whole text, within [low, high]; lowOpen leaves low itself out.
bool ParseNumber(const std::string& text, double low, bool lowOpen, double high, double& value) {
    double v = 0;
    // from_chars ignores the locale and stops at the first character it cannot use, so the test on
    // end refuses "2s". It also accepts "inf" and "nan", which isfinite turns away.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
        return false;
    if (v < low || (lowOpen && v == low) || v > high) return false;
    // Written only on success, so the caller's default survives a refused text.
    value = v;
    return true;
}

} // namespace

// Goes through the arguments from left to right. A repeated option with a single value keeps the
// last one, while --tape, --tape-out and --break add to their lists. On failure the options may
// already be partly filled, so they should not be used.
bool ParseHeadlessArgs(const std::vector<std::string>& args, THeadlessOptions& options, std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string value;
        if (arg == "--text") {
            options.Text = true;
        } else if (arg == "--rom" || arg == "--font" || arg == "--tape" || arg == "--keys" ||
                   arg == "--run" || arg == "--until" || arg == "--speed" || arg == "--screenshot" ||
                   arg == "--tape-out" || arg == "--break" || arg == "--trace" || arg == "--trace-limit" ||
                   arg == "--dump-memory" || arg == "--save-state" || arg == "--load-state" ||
                   arg == "--wav") {
            // The chain below ends with --speed as the case left over. A new option that takes a
            // value therefore needs a place in the condition above and also a branch of its own,
            // or its value would be read as a speed.
            if (!NeedValue(args, i, value, error)) return false;
            if (arg == "--tape-out")
                options.TapeOuts.push_back(value);
            else if (arg == "--break")
                options.Breaks.push_back(value);
            else if (arg == "--trace")
                options.TracePath = value;
            else if (arg == "--dump-memory")
                options.DumpMemory = value;
            else if (arg == "--trace-limit") {
                double lines = 0;
                // The count is read as a double, so "1e6" is accepted and "1.5" is not. Whole
                // numbers up to 1e12 are exact in a double, so the cast below loses nothing.
                if (!ParseNumber(value, 0, false, 1e12, lines) || lines != std::floor(lines)) {
                    error = "--trace-limit: not a whole number of lines from 0: " + value;
                    return false;
                }
                options.TraceLimit = uint64_t(lines);
            } else if (arg == "--rom")
                options.RomPath = value;
            else if (arg == "--font")
                options.FontPath = value;
            else if (arg == "--tape")
                options.Tapes.push_back(value);
            else if (arg == "--keys")
                options.Keys = value;
            else if (arg == "--until")
                options.Until = value;
            else if (arg == "--screenshot")
                options.Screenshot = value;
            else if (arg == "--save-state")
                options.SaveState = value;
            else if (arg == "--load-state")
                options.LoadState = value;
            else if (arg == "--wav")
                options.Wav = value;
            else if (arg == "--run") {
                if (!ParseNumber(value, 0, false, MaxRunSeconds, options.RunSeconds)) {
                    error = "--run: not a number of seconds from 0 to " +
                            std::to_string(int64_t(MaxRunSeconds)) + ": " + value;
                    return false;
                }
            } else if (!ParseNumber(value, 0, true, MaxSpeedFactor, options.Speed)) {
                error = "--speed: not a speed factor above 0 and at most 1000: " + value;
                return false;
            } else {
                options.SpeedSet = true;
            }
        } else {
            error = "unknown argument: " + arg;
            return false;
        }
    }
    // Tested after the loop, so the order in which the options were given does not matter.
    if (!options.LoadState.empty() && (options.RomPath || options.FontPath)) {
        error = "--load-state takes the ROM and the font from the snapshot: no --rom or --font with it";
        return false;
    }
    return true;
}

// Returns early with status 2 when an image, the key script, a breakpoint, the trace, the WAV file
// or the snapshot cannot be used. Once the loop has begun, errors are collected instead and the
// remaining outputs are still attempted.
THeadlessResult RunHeadless(const THeadlessOptions& options) {
    THeadlessResult result;
    auto machine = std::make_unique<TMachine>();
    TMachine& m = *machine;

    auto images = std::make_unique<TMachineImages>();
    std::string error;
    if (!LoadMachineImages(options.RomPath, options.FontPath, *images, error)) {
        result.Errors.push_back(error);
        result.ExitStatus = 2;
        return result;
    }
    TKeyScript script;
    // Rounded down to a whole tick, so that the script starts on a tick boundary: 250 ms becomes
    // 12 ticks, or 240 ms.
    int64_t keyStartNs = int64_t(KeyStartSeconds * 1e9) / TickNs * TickNs;
    if (!ParseKeyScript(options.Keys, keyStartNs, script, error)) {
        result.Errors.push_back(error);
        result.ExitStatus = 2;
        return result;
    }

    // The symbols of the games on the tape, for the breakpoints and the trace.
    TSymbols symbols;
    // Symbols that cannot be read leave a message but do not stop the run. They have to be loaded
    // before the breakpoints, which may be given by name.
    for (const std::string& tape : options.Tapes)
        if (!LoadSymbolsBeside(tape, symbols, error)) result.Errors.push_back(error);
    auto debugger = std::make_unique<TDebugger>();
    for (const std::string& text : options.Breaks) {
        std::optional<uint16_t> address = ParseAddress(text, &symbols);
        if (!address) {
            result.Errors.push_back("--break: not an address or a known name: " + text);
            result.ExitStatus = 2;
            return result;
        }
        // The same address as start and end makes a breakpoint of a single address.
        AddBreakpoint(*debugger, TBreakKind::Execute, *address, *address);
    }
    TTraceWriter trace;
    if (!options.TracePath.empty()) {
        if (!trace.Open(options.TracePath, options.TraceLimit, error)) {
            result.Errors.push_back(error);
            result.ExitStatus = 2;
            return result;
        }
        // The callback holds references to trace and symbols, so both must stay alive while the
        // machine runs.
        debugger->BeforeInstruction = [&trace, &symbols](const TMachine& mm) {
            trace.Line(mm, &symbols.Names);
        };
    }
    // Attached only when a breakpoint or a trace needs it; otherwise the machine runs with no
    // debugger.
    if (!options.Breaks.empty() || !options.TracePath.empty()) m.Debugger = debugger.get();
    // The sound on the emulated time base, whatever the speed factor: what the window plays at speed 1.
    TWavWriter wav;
    if (!options.Wav.empty() && !wav.Open(options.Wav, error)) {
        result.Errors.push_back("--wav: " + error);
        result.ExitStatus = 2;
        return result;
    }
    auto synth = std::make_unique<TSynth>();
    // Without --wav the synth has no sink, yet it is still advanced along with the machine.
    if (!options.Wav.empty()) synth->Sink = &wav;

    THeadlessHost host;
    TPacing pacing;
    TMachineSound sound(*synth, pacing);
    host.Tapes.assign(options.Tapes.begin(), options.Tapes.end());
    host.TapeOuts.assign(options.TapeOuts.begin(), options.TapeOuts.end());
    m.Listener = &sound;
    // The virtual clock starts at 0, at power-on or at the moment the snapshot is loaded (where the
    // snapshot's pacing origin is rebased to), so a loaded run goes on exactly as the saved one would have.
    if (!options.LoadState.empty()) {
        if (!LoadSnapshotFile(options.LoadState, m, pacing, error)) {
            result.Errors.push_back(error);
            result.ExitStatus = 2;
            return result;
        }
        if (options.SpeedSet) {
            // The cycle count due at time 0 is worked out while pacing still holds the snapshot's
            // origin and factor. It then becomes the new origin, so the new speed applies from
            // this moment on and does not rescale the time that went before. Setting the factor
            // first would give a different count.
            pacing.OriginCycles = CycleTarget(pacing, 0);
            pacing.OriginNs = 0;
            pacing.SpeedFactor = options.Speed;
        }
    } else {
        StartUp(m, pacing, images->Font, images->Rom, 0);
        pacing.SpeedFactor = options.Speed;
    }
    // Comes after both ways of starting, because a loaded snapshot brings its own cycle count and
    // the synth has to begin from that.
    ResetSynth(*synth, pacing.Cycles);

    // Tick k starts at k x 20 ms on the script's clock: the keys due by then go into the latch, and the
    // latch gives the keys for the tick. The script is over once its last key is in the matrix as typed.
    TKeyLatch latch;
    TKeyPlayer player;
    player.Start(script.Keys, 0);
    // Part of a tick is dropped: 2 s gives 100 ticks, and 0.03 s gives 1.
    int64_t runTicks = int64_t(options.RunSeconds * 1e9 / TickNs);
    int64_t endTick = -1; // the first tick after the script
    bool reached = false;
    // While the script plays, endTick is negative and the loop has no limit. The tick that sets
    // endTick is the first of runTicks, so 100 means exactly 100 ticks from there. With --run 0
    // that one tick still runs, since the limit is tested only after it.
    for (int64_t tick = 0; endTick < 0 || tick < endTick + runTicks; ++tick) {
        // Due keys must be in the latch before it is asked for this tick's keys, or they would
        // come one tick late.
        player.PlayUntil(latch, tick * TickNs);
        host.Down = latch.Tick();
        // Three things must hold: no key is left to play, the latch has passed on what it was
        // given, and the script's own end time has come. The value is set once and then stays.
        if (endTick < 0 && !player.Playing() && latch.Idle() && tick * TickNs >= script.EndNs) endTick = tick;
        host.NowNs = (tick + 1) * TickNs; // the first tick comes 20 ms after start-up
        // A failed tape load is noted and the run goes on; it does not change the exit status
        // here.
        if (std::optional<std::string> tapeError = RunTick(m, pacing, host))
            result.Errors.push_back(*tapeError);
        SynthAdvance(*synth, pacing.Cycles);
        result.Ticks = tick + 1;
        // A pause is taken as a breakpoint hit. Leaving the loop rather than the function lets the
        // screen, sound, trace and other outputs below be completed.
        if (pacing.Paused) {
            // A label is added only if a symbol lies exactly at PC; an address inside a routine
            // gets none.
            auto name = symbols.Names.find(m.Cpu.PC);
            std::string label = name == symbols.Names.end() ? "" : " (" + name->second + ")";
            result.BreakReport = "break at " + FormatInstruction(m, m.Cpu.PC, &symbols.Names) + label + "\n" +
                                 FormatRegisters(m.Cpu) + "\n";
            result.ExitStatus = 3;
            break;
        }
        // Text that shows while the script is still playing does not count. The --run time is thus
        // the time allowed for the match.
        if (options.Until && endTick >= 0 && ScreenText(m).find(*options.Until) != std::string::npos) {
            reached = true;
            break;
        }
    }
    result.Screen = ScreenText(m);
    result.Beeps = sound.Beeps;
    if (!options.Wav.empty()) {
        // The synth is flushed before the file is finished, so that sound it still holds reaches
        // the file.
        SynthFlush(*synth);
        if (!wav.Finish(error)) {
            result.Errors.push_back("--wav: " + error);
            result.ExitStatus = 2;
        }
    }
    // Status 1 is given only when nothing else has set one, so a breakpoint's 3 or a WAV error's 2
    // stays. The file errors below do replace an earlier status with 2.
    if (options.Until && !reached && result.ExitStatus == 0) result.ExitStatus = 1;
    if (!trace.Finish(error)) {
        result.Errors.push_back(error);
        result.ExitStatus = 2;
    }
    if (!options.DumpMemory.empty()) {
        std::vector<uint8_t> memory(65536);
        // The counter is wider than an address: a 16-bit one would wrap from FFFF to 0 and the
        // loop would never end.
        for (uint32_t a = 0; a < memory.size(); ++a) memory[a] = PeekMemory(m, uint16_t(a));
        if (!WriteFileAtomically(options.DumpMemory, memory, error)) {
            result.Errors.push_back("cannot write the memory dump: " + error);
            result.ExitStatus = 2;
        }
    }
    if (!options.Screenshot.empty() && !WritePng(options.Screenshot, m, error)) {
        result.Errors.push_back("cannot write the screenshot: " + error);
        result.ExitStatus = 2;
    }
    if (!options.SaveState.empty()) {
        // A copy is shifted, leaving the run's own pacing alone. An origin at 0 saved after 100
        // ticks, at 2 s, becomes -2 s, which fits a later run whose clock starts at 0 again.
        TPacing saved = pacing;
        ShiftOrigin(saved, -host.NowNs); // the origin relative to the moment of saving
        if (!SaveSnapshotFile(options.SaveState, m, saved, error)) {
            result.Errors.push_back("cannot save the snapshot: " + error);
            result.ExitStatus = 2;
        }
    }
    // Called last, while the machine and the objects it points to are still alive.
    if (options.Inspect) options.Inspect(m);
    return result;
}

} // namespace qel
