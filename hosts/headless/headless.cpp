// SPDX-License-Identifier: MIT
#include "hosts/headless/headless.h"

#include "disasm/line_map.h"
#include "machine/bus.h"
#include "machine/debug.h"
#include "machine/renderer.h"
#include "shell/debug_text.h"
#include "shell/images.h"
#include "shell/key_script.h"
#include "shell/pacing.h"
#include "shell/png_writer.h"
#include "shell/snapshot.h"
#include "shell/sound/wav_writer.h"
#include "shell/tape_file.h"
#include "util/command_line.h"
#include "util/output_file.h"

#include <cmath>
#include <deque>
#include <memory>

namespace qel {

namespace {

namespace as = assembler;

// "0002  32 00 10  STA 1000H (STORE)  game.asm:3": the instruction, the name of its address and the
// source line that placed it.
std::string Instruction(TSession& s, uint16_t pc) {
    const TSymbolNames& names = s.Symbols().Names;
    std::string text = FormatInstruction(s.Machine(), pc, &names);
    if (auto name = names.find(pc); name != names.end()) text += " (" + name->second + ")";
    if (std::string line = SourceLineText(s.Symbols(), pc); !line.empty()) text += "  " + line;
    return text;
}

// What the registers and the next instruction are, for a script's report.
std::string Where(TSession& s) {
    return "instruction " + std::to_string(s.InstructionSerial()) + ": " +
           Instruction(s, s.Machine().Cpu.PC) + "\n" + FormatRegisters(s.Machine().Cpu) + "\n";
}

// Where a breakpoint or a watchpoint stopped the run: for a watchpoint the access and the instruction
// that made it, then the instruction the machine stands before and the registers.
std::string StopReport(TSession& s) {
    const TBreakHit& hit = s.Debugger().Hit;
    std::string report;
    if (hit.Kind == TBreakKind::Read || hit.Kind == TBreakKind::Write) {
        char head[32];
        std::snprintf(head, sizeof head, "%s of %04X by ", hit.Kind == TBreakKind::Read ? "read" : "write",
                      unsigned(hit.Address));
        report += head + Instruction(s, hit.Pc) + "\n";
    }
    return report + "break at " + Instruction(s, s.Machine().Cpu.PC) + "\n" +
           FormatRegisters(s.Machine().Cpu) + "\n";
}

// A reverse-debugging command of the key script, and what it found.
std::string RunAction(TSession& s, const TScriptAction& a, int64_t nowNs) {
    char head[64];
    switch (a.Kind) {
    case TScriptActionKind::Back:
    case TScriptActionKind::Forward: {
        bool back = a.Kind == TScriptActionKind::Back;
        bool ok = back ? s.StepBack(a.Value, nowNs) : s.StepForward(a.Value, nowNs);
        std::snprintf(head, sizeof head, "%s %llu: ", back ? "back" : "forward", (unsigned long long)a.Value);
        return head + (ok ? Where(s) : std::string("not kept\n"));
    }
    case TScriptActionKind::BackToBreak:
        return "back to the previous break: " +
               (s.RunBackToHit(nowNs) ? Where(s) : std::string("none met in the time kept\n"));
    case TScriptActionKind::LastWrite: {
        std::snprintf(head, sizeof head, "last write of %04X: ", unsigned(a.Value));
        std::optional<TPastHit> hit = s.LastWrite(uint16_t(a.Value));
        if (!hit) return head + std::string("none in the time kept\n");
        return head + FormatInstruction(s.Machine(), hit->Hit.Pc, &s.Symbols().Names) + " (tick " +
               std::to_string(hit->Tick) + ", instruction " + std::to_string(hit->Serial - 1) + ")\n" +
               FormatRegisters(hit->Before) + "\n";
    }
    case TScriptActionKind::Continue:
        if (s.Paused()) s.Continue(nowNs);
        return {};
    }
    return {};
}

// The names and line maps the run's points and stops use: --symbols, --map, and the GAME.sym and
// GAME.map beside each tape. Returns the status that ends the run before it starts: ExitUsage for a file
// named on the command line that cannot be read, ExitFailed for one beside a tape that cannot be read or
// gives a name twice; ExitDone when all were read.
int LoadDebugInfo(const THeadlessOptions& options, TSession& s, THeadlessResult& result) {
    std::string error;
    if (!options.SymbolFile.empty() && !AddSymbolFile(options.SymbolFile, s.Symbols(), error)) {
        result.Errors.push_back("--symbols: " + error);
        return ExitUsage;
    }
    if (!options.LineMap.empty()) {
        if (!as::LoadLineMap(options.LineMap, s.Symbols().LineMaps.emplace_back(), error)) {
            result.Errors.push_back("--map: " + error);
            return ExitUsage;
        }
    }
    for (const std::string& tape : options.Tapes) {
        if (!LoadSymbolsBeside(tape, s.Symbols(), error)) {
            result.Errors.push_back(error);
            return ExitFailed;
        }
    }
    return ExitDone;
}

// The --break and --watch points; false and a message on one that names no address.
bool SetPoints(const THeadlessOptions& options, TSession& s, std::string& error) {
    for (const std::string& text : options.Breaks) {
        if (std::optional<std::vector<uint16_t>> places = SourceLineAddresses(s.Symbols(), text, error)) {
            if (places->empty()) {
                error = "--break: " + error;
                return false;
            }
            for (uint16_t a : *places) AddBreakpoint(s.Debugger(), TBreakKind::Execute, a, a);
            continue;
        }
        std::optional<uint16_t> address = ParseAddress(text, &s.Symbols());
        if (!address) {
            error = "--break: not an address or a known name: " + text;
            return false;
        }
        AddBreakpoint(s.Debugger(), TBreakKind::Execute, *address, *address);
    }
    for (const std::string& text : options.Watches) {
        std::optional<TPointSpec> point = ParsePointSpec(text, &s.Symbols(), "w", error);
        if (point && point->Execute) error = "what it watches is r, w or rw: " + text;
        if (!point || point->Execute) {
            error = "--watch: " + error;
            return false;
        }
        if (point->Read) AddBreakpoint(s.Debugger(), TBreakKind::Read, point->First, point->Last);
        if (point->Write) AddBreakpoint(s.Debugger(), TBreakKind::Write, point->First, point->Last);
    }
    return true;
}

// The picture of the moment the run ended, as the machine's next frame shows it: the same moment as the
// screen text, the memory dump and the snapshot (the frame drawn last came before the last tick's run).
std::vector<uint8_t> PictureNow(const TMachine& m) {
    auto copy = std::make_unique<TMachine>();
    copy->Cpu = m.Cpu;
    copy->Ram = m.Ram;
    copy->RomImage = m.RomImage;
    copy->FontImage = m.FontImage;
    copy->Crt = m.Crt;
    copy->Keyboard = m.Keyboard;
    copy->FrameCounter = m.FrameCounter;
    copy->ScreenBitmap = m.ScreenBitmap;
    copy->FrameMemo = m.FrameMemo;
    RenderScreen(*copy);
    return EncodeScreenPng(*copy);
}

// A usage or file error before the run: the result with its message and status 2.
THeadlessResult Refused(std::string error) {
    THeadlessResult result;
    result.Errors.push_back(std::move(error));
    result.ExitStatus = ExitUsage;
    return result;
}

// The run's files before it starts: the names, the points, the trace, the WAV, the snapshot or the
// movie it starts from, the movie it records. false: the run ends before it starts (result says why).
bool OpenRun(const THeadlessOptions& options, TSession& s, TTraceWriter& trace, TWavWriter& wav,
             THeadlessResult& result) {
    std::string error;
    auto refuse = [&result](std::string message, int status = ExitUsage) {
        result.Errors.push_back(std::move(message));
        result.ExitStatus = status;
        return false;
    };
    if (int status = LoadDebugInfo(options, s, result)) {
        result.ExitStatus = status;
        return false;
    }
    if (!SetPoints(options, s, error)) return refuse(error);
    if (!options.TracePath.empty()) {
        if (!trace.Open(options.TracePath, options.TraceLimit, error)) return refuse(error);
        const TSymbolNames* names = &s.Symbols().Names;
        s.Debugger().BeforeInstruction = [&trace, names](const TMachine& mm) { trace.Line(mm, names); };
    }
    if (!options.Wav.empty() && !wav.Open(options.Wav, error)) return refuse("--wav: " + error);
    if (!options.LoadState.empty()) {
        std::vector<uint8_t> bytes;
        if (!ReadSnapshotFile(options.LoadState, bytes, error)) return refuse(error);
        if (!s.LoadSnapshot(bytes, 0, error)) return refuse(options.LoadState + ": " + error);
        if (options.SpeedSet) s.SetSpeed(options.Speed, 0);
    }
    if (!options.Replay.empty()) {
        std::vector<uint8_t> movie;
        if (!ReadMovieFile(options.Replay, movie, error) || !s.StartReplay(movie, 0, error))
            return refuse("--replay: " +
                          (error.find(options.Replay) == 0 ? error : options.Replay + ": " + error));
        if (options.SpeedSet) s.SetSpeed(options.Speed, 0);
    }
    if (!options.Record.empty()) s.StartRecording(0);
    return true;
}

// The tapes answer the machine's loads in order, each read when the machine asks for it (a run may load
// a file it has saved); once they are used up, a load is cancelled. Saves go to the --tape-out files.
void ServeTapes(TSession& s, std::deque<std::string>& tapes, std::deque<std::string>& tapeOuts) {
    s.TapeLoadRequested = [&s, &tapes]() -> std::string {
        if (tapes.empty()) {
            s.CancelTapeLoad();
            return {};
        }
        std::string name = tapes.front();
        tapes.pop_front();
        TTapeFile file = ReadTapeFile(name);
        std::string fault;
        if (!s.AnswerTapeLoad(file.Bytes, fault) || file.Error)
            fault = file.Error.value_or(name + ": " + fault); // the file named with its fault
        return fault;
    };
    s.TapeSaveRequested = [&s, &tapeOuts](const TTapeSave& save) -> std::string {
        if (tapeOuts.empty()) {
            s.FinishTapeSave(false);
            return {};
        }
        std::string name = tapeOuts.front(), message;
        tapeOuts.pop_front();
        bool saved = WriteFileAtomically(name, save.Rkp, message);
        s.FinishTapeSave(saved);
        return saved ? std::string() : "cannot save the tape block: " + message;
    };
}

// The tick's notes that end in the run's errors and status.
void TakeRunNotes(TSession& s, THeadlessResult& result) {
    for (const TNote& note : s.TakeNotes()) {
        if (note.Kind == TNoteKind::TapeError) {
            result.Errors.push_back(note.Text2);
            if (result.ExitStatus == ExitDone) result.ExitStatus = ExitTape; // a failed tape load or save
        }
        if (note.Kind == TNoteKind::RecordingLimit) result.Errors.push_back("--record: " + NoteText(note));
        if (note.Kind == TNoteKind::ReplayDiverged) {
            result.Errors.push_back("--replay: " + NoteText(note));
            result.ExitStatus = ExitUsage;
        }
    }
}

// Tick k runs at (k + 1) x 20 ms and takes the keys the script gives by k x 20 ms (the first tick comes
// 20 ms after start-up). The script is over once its last key is in the matrix as typed; then --run's
// emulated seconds run, at whatever speed (a tick that runs nothing counts as one that ran its share). A
// stop of a breakpoint or watchpoint hands the script's commands to the moment there; <continue> runs on
// to the next stop, and a stop with no command left ends the run. Returns the clock at the end.
int64_t RunTicks(const THeadlessOptions& options, TSession& s, TKeyScript& script, TWavWriter& wav,
                 THeadlessResult& result, bool& reached) {
    s.PlayKeys(std::move(script.Keys), TickNs);
    s.TakeNotes();
    size_t nextAction = 0;
    const double tickCycles = ClockRate * double(TickNs) * 1e-9;
    const double runCycles = std::floor(options.RunSeconds * 1e9 / double(TickNs)) * tickCycles;
    double ranAfter = 0;  // emulated cycles since the script ended
    int64_t endTick = -1; // the first tick after the script
    int64_t nowNs = 0;
    const bool replaying = s.Replaying();
    for (int64_t tick = 0;; ++tick) {
        double share = tickCycles * s.Speed();
        if (replaying ? !s.Replaying() : endTick >= 0 && ranAfter + share / 2 >= runCycles) break;
        nowNs = (tick + 1) * TickNs;
        for (; nextAction < script.Actions.size() && script.Actions[nextAction].TimeNs <= tick * TickNs;
             ++nextAction)
            result.Report += RunAction(s, script.Actions[nextAction], nowNs);
        uint64_t cyclesBefore = s.Stats().Cycles;
        TTickResult ticked = s.Tick(nowNs);
        if (endTick < 0 && !s.Typing() && s.KeysSettled() && tick * TickNs >= script.EndNs &&
            nextAction == script.Actions.size())
            endTick = tick;
        if (endTick >= 0) {
            uint64_t cycles = s.Stats().Cycles;
            ranAfter += cycles > cyclesBefore ? double(cycles - cyclesBefore) : share;
        }
        TakeRunNotes(s, result);
        if (!options.Wav.empty()) wav.Write(s.Samples());
        result.Ticks = tick + 1;
        if (ticked.Wait == TSessionWait::Break) {
            result.BreakReport += StopReport(s);
            result.ExitStatus = ExitBreak;
            bool resumed = false;
            for (; nextAction < script.Actions.size() && !resumed; ++nextAction) {
                resumed = script.Actions[nextAction].Kind == TScriptActionKind::Continue;
                result.Report += RunAction(s, script.Actions[nextAction], nowNs);
            }
            if (!resumed) break;
        }
        if (options.Until && endTick >= 0 && s.ScreenText().find(*options.Until) != std::string::npos) {
            reached = true;
            break;
        }
    }
    return nowNs;
}

// The run's outputs, each written whole or not at all; a failure is a file error (status 2).
void WriteOutputs(const THeadlessOptions& options, TSession& s, int64_t nowNs, THeadlessResult& result) {
    const TMachine& m = s.Machine();
    std::string error;
    auto write = [&](const std::string& path, const std::vector<uint8_t>& bytes, const char* what) {
        if (path.empty() || WriteFileAtomically(path, bytes, error)) return;
        result.Errors.push_back(std::string("cannot write the ") + what + ": " + error);
        result.ExitStatus = ExitUsage;
    };
    if (!options.DumpMemory.empty()) {
        std::vector<uint8_t> memory(65536);
        for (uint32_t a = 0; a < memory.size(); ++a) memory[a] = PeekMemory(m, uint16_t(a));
        write(options.DumpMemory, memory, "memory dump");
    }
    if (!options.Screenshot.empty()) write(options.Screenshot, PictureNow(m), "screenshot");
    if (!options.Record.empty()) write(options.Record, s.StopRecording(), "movie");
    if (!options.SaveState.empty() && !WriteFileAtomically(options.SaveState, s.SaveSnapshot(nowNs), error)) {
        result.Errors.push_back("cannot save the snapshot: " + error);
        result.ExitStatus = ExitUsage;
    }
}

} // namespace

THeadlessResult RunHeadless(const THeadlessOptions& options) {
    THeadlessResult result;
    auto images = std::make_unique<TMachineImages>();
    std::string error;
    if (!LoadMachineImages(options.RomPath, options.FontPath, *images, error)) return Refused(error);
    TKeyScript script;
    int64_t keyStartNs = int64_t(KeyStartSeconds * 1e9) / TickNs * TickNs;
    if (!ParseKeyScript(options.Keys, keyStartNs, script, error)) return Refused(error);

    // The virtual clock starts at 0, at power-on or at the moment the snapshot is loaded (where the
    // snapshot's pacing origin is rebased to), so a loaded run goes on exactly as the saved one would have.
    // The sound is made on the emulated time base whatever the speed factor: what the window plays at 1x.
    TSessionOptions sessionOptions;
    sessionOptions.Rom = images->Rom;
    sessionOptions.Font = images->Font;
    sessionOptions.Speed = options.Speed;
    sessionOptions.Sound = !options.Wav.empty();
    auto session = std::make_unique<TSession>(sessionOptions, 0);
    TSession& s = *session;
    TTraceWriter trace;
    TWavWriter wav;
    if (!OpenRun(options, s, trace, wav, result)) return result;
    std::deque<std::string> tapes(options.Tapes.begin(), options.Tapes.end());
    std::deque<std::string> tapeOuts(options.TapeOuts.begin(), options.TapeOuts.end());
    ServeTapes(s, tapes, tapeOuts);

    bool reached = false;
    const int64_t nowNs = RunTicks(options, s, script, wav, result, reached);
    result.Screen = s.ScreenText();
    result.Beeps = s.Stats().Beeps;
    if (!options.Wav.empty() && !wav.Finish(error)) {
        result.Errors.push_back("--wav: " + error);
        result.ExitStatus = ExitUsage;
    }
    if (options.Until && !reached && result.ExitStatus == ExitDone) result.ExitStatus = ExitFailed;
    if (!trace.Finish(error)) {
        result.Errors.push_back(error);
        result.ExitStatus = ExitUsage;
    }
    WriteOutputs(options, s, nowNs, result);
    if (options.Inspect) options.Inspect(s.Machine());
    return result;
}
} // namespace qel
