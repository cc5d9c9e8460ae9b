// SPDX-License-Identifier: MIT
#include "shell/headless.h"

#include "shell/pacing.h"

#include <charconv>
#include <cmath>

namespace qel {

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
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
        return false;
    if (v < low || (lowOpen && v == low) || v > high) return false;
    value = v;
    return true;
}

} // namespace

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
    if (!options.LoadState.empty() && (options.RomPath || options.FontPath)) {
        error = "--load-state takes the ROM and the font from the snapshot: no --rom or --font with it";
        return false;
    }
    return true;
}

} // namespace qel
