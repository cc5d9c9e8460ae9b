// SPDX-License-Identifier: MIT
#include "shell/headless_options.h"

#include "disasm/symbols.h"
#include "shell/key_script.h"
#include "shell/pacing.h"
#include "shell/sound/wav_writer.h"
#include "util/command_line.h"
#include "util/file_read.h"
#include "util/output_file.h"

#include <cmath>

namespace qel {

// Turns the runner's argument list into a THeadlessOptions and checks the files it names before a
// run. ParseHeadlessArgs comes first: it fills the options through the table of option specs,
// reads a keys file on the spot and refuses options that contradict each other. CheckHeadlessFiles
// then works from the filled options alone, comparing each output with the earlier outputs and
// with the list from HeadlessInputs, and working out how long the sound could get. Both stop at
// the first problem and leave its message in error.
const char* const HeadlessUsage =
    "usage: qel-headless [options]\n"
    "  --rom FILE          use this 8192-byte monitor ROM instead of the built-in one\n"
    "  --font FILE         use this 8192-byte character generator instead of the built-in one\n"
    "  --tape FILE         answer the next tape load with this RKP file (repeatable; then cancel)\n"
    "  --keys SCRIPT       keys to type, e.g. 'D 0,3F<Enter>', <wait 500ms>, <hold Right 1s>, <down A>,\n"
    "                      <up A>, <pace 10ms 40ms>\n"
    "  --keys-file FILE    the key script from a file (a line end types Enter)\n"
    "  --run SECONDS       emulated seconds to run after the key script, from 0 (default 2), whatever\n"
    "                      the speed (--speed 1000 runs them 1000 times faster)\n"
    "  --until TEXT        stop once the screen shows TEXT after the key script (exit 1 if it never does)\n"
    "  --speed FACTOR      speed factor, from 0.1 to 1000 (default 1)\n"
    "  --text              print the screen as text, and the number of beeps\n"
    "  --screenshot FILE   write the last frame as a PNG file\n"
    "  --tape-out FILE     save the next tape block the machine writes (O) to this RKP file\n"
    "                      (repeatable, in order; when none is left the save is cancelled)\n"
    "  --break ADDR        stop before the instruction at ADDR (hex, a name from GAME.sym beside a\n"
    "                      --tape GAME.rkp or from --symbols, or FILE:LINE of a line map) and print the\n"
    "                      registers and the instruction; exit status 3 (repeatable)\n"
    "  --watch ADDR[-ADDR][,r|w|rw]\n"
    "                      stop after the instruction that reads (r), writes (w, the default) or either\n"
    "                      (rw) the byte at ADDR or in the range; as --break (repeatable)\n"
    "  --symbols FILE      names for --break, --watch, the trace and the stops (a qel-asm --symbols file)\n"
    "  --map FILE          source lines for the stops (a qel-asm --map file; GAME.map beside a\n"
    "                      --tape GAME.rkp is read too)\n"
    "  --trace FILE        write one line per instruction: cycles, PC, bytes, disassembly, registers, flags\n"
    "  --trace-limit N     at most N lines of trace (default 1000000)\n"
    "  --dump-memory FILE  write the 64 KB address space as the processor reads it, at the end\n"
    "  --save-state FILE   save a snapshot of the machine at the end of the run\n"
    "  --load-state FILE   start from a snapshot instead of power-on (its ROM, font and speed)\n"
    "  --wav FILE          write the machine's sound (beep and speaker) as a 16-bit mono 48 kHz WAV file\n"
    "                      (at most 4 GiB: a run whose sound could pass it is refused before it starts)\n"
    "  --record FILE       record the run's input (keys, tapes, resets) as a movie\n"
    "  --replay FILE       play a recorded movie instead of keys and tapes; report where it diverges\n"
    "  --help              show this text\n"
    "  --version           show the version\n"
    "Each option but --tape, --tape-out, --break and --watch may be given once. An output that is a regular "
    "file\n"
    "is replaced whole when the run is over, a symbolic link's target is replaced, a FIFO or a device is\n"
    "written in place.\n"
    "exit status: 0 done, 1 --until never matched or a bad GAME.sym, 2 a usage or file error,\n"
    "3 stopped at a --break, 4 a tape load or save failed, 128+N stopped by signal N\n";

namespace {

// 16 MiB (16 777 216 bytes), the bound handed to the file reader.
constexpr size_t MaxKeysFileBytes = 16u << 20;

// A key script from a file: each line end (LF or CR LF) types Enter.
bool ReadKeysFile(const std::string& path, std::string& keys, std::string& error) {
    TFileData file = ReadFileBounded(path, MaxKeysFileBytes);
    if (!file.Ok()) {
        error = "--keys-file: " + file.Error;
        return false;
    }
    // Cleared only once the read has succeeded, so a failed read leaves the caller's keys as they
    // were.
    keys.clear();
    for (size_t i = 0; i < file.Data.size(); ++i) {
        char c = file.Data[i];
        // A CR directly before an LF is dropped and the LF types the key, so "A", CR, LF, "B"
        // becomes A<Enter>B with one Enter, not two. A CR on its own falls through and types Enter
        // itself.
        if (c == '\r' && i + 1 < file.Data.size() && file.Data[i + 1] == '\n') continue;
        if (c == '\n' || c == '\r')
            keys += "<Enter>";
        else
            keys += c;
    }
    return true;
}

// The first flag marks the options that may be repeated, the ones read below with args.All; the
// second is set on the rows whose value is a FILE. An empty value name, as for --text, makes a
// plain switch that is only tested with Has. --help and --version have no row because the parser
// reports them in fields of their own. A new option needs a row here, a line in the usage text and
// a read in ParseHeadlessArgs.
constexpr TOptionSpec Options[] = {
    {"--rom", "FILE", false, true},
    {"--font", "FILE", false, true},
    {"--tape", "FILE", true, true},
    {"--keys", "SCRIPT"},
    {"--keys-file", "FILE", false, true},
    {"--run", "SECONDS"},
    {"--until", "TEXT"},
    {"--speed", "FACTOR"},
    {"--text", ""},
    {"--screenshot", "FILE", false, true},
    {"--tape-out", "FILE", true, true},
    {"--break", "ADDR", true},
    {"--watch", "ADDR[-ADDR][,r|w|rw]", true},
    {"--symbols", "FILE", false, true},
    {"--map", "FILE", false, true},
    {"--trace", "FILE", false, true},
    {"--trace-limit", "N"},
    {"--dump-memory", "FILE", false, true},
    {"--save-state", "FILE", false, true},
    {"--load-state", "FILE", false, true},
    {"--wav", "FILE", false, true},
    {"--record", "FILE", false, true},
    {"--replay", "FILE", false, true},
};

} // namespace

// The options are filled step by step, so after a false return some fields may already hold new
// values.
bool ParseHeadlessArgs(const std::vector<std::string>& list, THeadlessOptions& options, std::string& error) {
    TArgs args;
    if (!ParseArgs(list, Options, args, error)) return false;
    options.Help = args.Help;
    options.Version = args.Version;
    // Returning before the operand check means that a stray operand does not turn a request for
    // help into an error.
    if (args.Help || args.Version) return true;
    if (!args.Operands.empty()) {
        error = args.Operands.front() + ": unknown argument";
        return false;
    }
    // Both helpers leave the field untouched when the option is absent, so the defaults of
    // THeadlessOptions stand.
    auto text = [&](std::string_view name, std::string& to) {
        if (const std::string* v = args.Get(name)) to = *v;
    };
    // The optional keeps "not given" apart from "given as an empty text", which a plain string
    // could not.
    auto optional = [&](std::string_view name, std::optional<std::string>& to) {
        if (const std::string* v = args.Get(name)) to = *v;
    };
    optional("--rom", options.RomPath);
    optional("--font", options.FontPath);
    optional("--until", options.Until);
    options.Tapes = args.All("--tape");
    options.TapeOuts = args.All("--tape-out");
    options.Breaks = args.All("--break");
    options.Watches = args.All("--watch");
    text("--symbols", options.SymbolFile);
    text("--map", options.LineMap);
    text("--keys", options.Keys);
    if (const std::string* path = args.Get("--keys-file")) {
        // Has asks whether the option was given, not whether it holds anything, so --keys with an
        // empty script conflicts too.
        if (args.Has("--keys")) {
            error = "--keys-file: the keys come from the file: no --keys with it";
            return false;
        }
        if (!ReadKeysFile(*path, options.Keys, error)) return false;
        // Remembered although the keys are already in memory: CheckHeadlessFiles needs the path to
        // refuse an output that would replace this file.
        options.KeysFile = *path;
    }
    text("--screenshot", options.Screenshot);
    text("--trace", options.TracePath);
    text("--dump-memory", options.DumpMemory);
    text("--save-state", options.SaveState);
    text("--load-state", options.LoadState);
    text("--wav", options.Wav);
    text("--record", options.Record);
    text("--replay", options.Replay);
    options.Text = args.Has("--text");
    // Zero is accepted and ends the run's extra time at once; the upper bound is MaxRunSeconds.
    // Without the option RunSeconds keeps its default of 2.
    if (const std::string* v = args.Get("--run"))
        if (!NumberArg("--run", *v, 0, MaxRunSeconds, options.RunSeconds, error)) return false;
    if (const std::string* v = args.Get("--speed")) {
        if (!NumberArg("--speed", *v, MinSpeedFactor, MaxSpeedFactor, options.Speed, error)) return false;
        // An explicit --speed 1 gives the same number as the default, so only this flag can tell
        // that the user asked for it.
        options.SpeedSet = true;
    }
    if (const std::string* v = args.Get("--trace-limit")) {
        // The count passes through a double. The limit of 1e12 lies far below 2^53, up to which a
        // double holds each whole number exactly, so the conversion to uint64_t loses nothing.
        double lines = 0;
        if (!WholeNumberArg("--trace-limit", *v, 0, 1e12, lines, error)) return false;
        options.TraceLimit = uint64_t(lines);
    }
    if (args.Has("--load-state") && (options.RomPath || options.FontPath)) {
        error = "--load-state: the ROM and the font come from the snapshot: no --rom or --font with it";
        return false;
    }
    // Options that would supply a second machine, script or set of tapes are refused, and so is
    // recording. --run, --speed, --until and the other outputs are not in this list and pass.
    if (args.Has("--replay") &&
        (options.RomPath || options.FontPath || args.Has("--load-state") || !options.Tapes.empty() ||
         args.Has("--keys") || args.Has("--keys-file") || args.Has("--record"))) {
        error = "--replay: the machine, the keys and the tapes come from the movie: no --rom, --font, "
                "--load-state, --tape, --keys, --keys-file or --record with it";
        return false;
    }
    return true;
}

namespace {

// The files a run reads, by the option that names them: no output of the run may be one of them.
std::vector<std::pair<std::string, std::string>> HeadlessInputs(const THeadlessOptions& options) {
    // The first of each pair is the label shown to the user in a refusal, the second the path to
    // compare.
    std::vector<std::pair<std::string, std::string>> inputs;
    if (options.RomPath) inputs.push_back({"--rom", *options.RomPath});
    if (options.FontPath) inputs.push_back({"--font", *options.FontPath});
    for (const std::string& tape : options.Tapes) {
        inputs.push_back({"--tape", tape});
        // The user never typed this path: it is derived from the tape's name. The separate label
        // explains why an output that avoids the tape itself can still be refused.
        inputs.push_back({"--tape (its symbols)", assembler::SymbolFileFor(tape)});
    }
    if (!options.LoadState.empty()) inputs.push_back({"--load-state", options.LoadState});
    if (!options.Replay.empty()) inputs.push_back({"--replay", options.Replay});
    if (!options.SymbolFile.empty()) inputs.push_back({"--symbols", options.SymbolFile});
    if (!options.LineMap.empty()) inputs.push_back({"--map", options.LineMap});
    if (!options.KeysFile.empty()) inputs.push_back({"--keys-file", options.KeysFile});
    return inputs;
}

} // namespace

// Outputs are taken in the order of the list below, not of the command line, so when two clash the
// message names the one later in this list. With --wav and --trace at one file, --wav is blamed.
bool CheckHeadlessFiles(const THeadlessOptions& options, std::string& error) {
    std::vector<std::pair<const char*, std::string>> outputs = {{"--screenshot", options.Screenshot},
                                                                {"--trace", options.TracePath},
                                                                {"--dump-memory", options.DumpMemory},
                                                                {"--save-state", options.SaveState},
                                                                {"--wav", options.Wav},
                                                                {"--record", options.Record}};
    for (const std::string& tape : options.TapeOuts) outputs.push_back({"--tape-out", tape});
    const std::vector<std::pair<std::string, std::string>> inputs = HeadlessInputs(options);
    std::vector<TOutputTarget> targets;
    for (const auto& [option, path] : outputs) {
        // An empty path stands for an output that was not asked for.
        if (path.empty()) continue;
        TOutputTarget target;
        if (!CheckOutput(path, target, error)) {
            // The reason arrives without the option's name, which is put in front here so that the
            // user can tell which of several outputs it concerns.
            error = std::string(option) + ": " + error;
            return false;
        }
        // Two outputs at one file would overwrite each other; a stream (a FIFO, /dev/null) may be shared.
        for (const TOutputTarget& other : targets) {
            // The comparison uses the target that CheckOutput filled in rather than the path as
            // typed.
            if (target.Kind != TOutputKind::Stream && other.Target == target.Target) {
                error = std::string(option) + ": " + path + ": named for another output too";
                return false;
            }
        }
        // Added only after the loop above, or the output would be found to clash with itself.
        targets.push_back(target);
        // An input is compared by what it is (device and inode, links followed), not by its name.
        for (const auto& [inputOption, input] : inputs) {
            // Streams get no exception here, unlike between two outputs: a path that is also an
            // input is refused whatever its kind.
            if (SameFile(path, input)) {
                error = std::string(option) + ": " + path + ": is the file of " + inputOption + " " + input +
                        ": an output never replaces an input of the run";
                return false;
            }
        }
    }
    if (!options.Wav.empty()) {
        // The script is parsed here only for its length, EndNs.
        TKeyScript script;
        std::string ignored;
        // The sound is on the emulated time base: the key script's time at the speed, then --run's.
        double scriptSeconds = KeyStartSeconds;
        // A script that does not parse adds no time and its message is dropped, so this check does
        // not report script errors. EndNs is in nanoseconds, hence the factor 1e-9.
        if (ParseKeyScript(options.Keys, 0, script, ignored)) scriptSeconds += double(script.EndNs) * 1e-9;
        // A script ending at 4.75 s after the 0.25 s pause makes 5 s; at speed 10 with --run 2
        // that is 5 * 10 + 2 = 52 emulated seconds. RunSeconds is not multiplied because it is
        // already in emulated time.
        double seconds = scriptSeconds * options.Speed + options.RunSeconds;
        if (!WavHoldsSeconds(seconds)) {
            // The run is rounded up and the capacity down, so the two numbers cannot print as
            // equal: a run of 100.9 s against room for 100.7 s would read 101 and 100.
            error = "--wav: " + options.Wav + ": a run of up to " + FormatNumber(std::ceil(seconds)) +
                    " s gives more sound than a WAV file holds (4 GiB, " +
                    FormatNumber(std::floor(MaxWavSeconds())) + " s)";
            return false;
        }
    }
    return true;
}

} // namespace qel
