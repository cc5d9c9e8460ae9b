// SPDX-License-Identifier: MIT
#include "hosts/headless/headless.h"

#include "machine/bus.h"
#include "machine/debug.h"
#include "shell/debug_text.h"
#include "shell/images.h"
#include "shell/key_script.h"
#include "shell/snapshot.h"
#include "shell/sound/wav_writer.h"
#include "shell/tape_file.h"
#include "util/command_line.h"
#include "util/output_file.h"

#include <deque>
#include <memory>

namespace qel {

namespace {

// What the registers and the next instruction are, for a script's report.
std::string Where(TSession& s) {
    const TMachine& m = s.Machine();
    return "instruction " + std::to_string(s.InstructionSerial()) + ": " +
           FormatInstruction(m, m.Cpu.PC, &s.Symbols().Names) + "\n" + FormatRegisters(m.Cpu) + "\n";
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
    }
    return {};
}

// A usage or file error before the run: the result with its message and status 2.
THeadlessResult Refused(std::string error) {
    THeadlessResult result;
    result.Errors.push_back(std::move(error));
    result.ExitStatus = 2;
    return result;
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

    // The symbols of the games on the tape, for the breakpoints and the trace.
    // A symbol file that cannot be read, or names a symbol twice, is an error of the run (status 1).
    for (const std::string& tape : options.Tapes) {
        if (!LoadSymbolsBeside(tape, s.Symbols(), error)) {
            result.Errors.push_back(error);
            result.ExitStatus = 1;
            return result;
        }
    }
    for (const std::string& text : options.Breaks) {
        std::optional<uint16_t> address = ParseAddress(text, &s.Symbols());
        if (!address) {
            result.Errors.push_back("--break: not an address or a known name: " + text);
            result.ExitStatus = 2;
            return result;
        }
        AddBreakpoint(s.Debugger(), TBreakKind::Execute, *address, *address);
    }
    TTraceWriter trace;
    if (!options.TracePath.empty()) {
        if (!trace.Open(options.TracePath, options.TraceLimit, error)) {
            result.Errors.push_back(error);
            result.ExitStatus = 2;
            return result;
        }
        const TSymbolNames* names = &s.Symbols().Names;
        s.Debugger().BeforeInstruction = [&trace, names](const TMachine& mm) { trace.Line(mm, names); };
    }
    TWavWriter wav;
    if (!options.Wav.empty() && !wav.Open(options.Wav, error)) {
        result.Errors.push_back("--wav: " + error);
        result.ExitStatus = 2;
        return result;
    }
    if (!options.LoadState.empty()) {
        std::vector<uint8_t> bytes;
        if (!ReadSnapshotFile(options.LoadState, bytes, error)) {
            result.Errors.push_back(error);
            result.ExitStatus = 2;
            return result;
        }
        if (!s.LoadSnapshot(bytes, 0, error)) {
            result.Errors.push_back(options.LoadState + ": " + error);
            result.ExitStatus = 2;
            return result;
        }
        if (options.SpeedSet) s.SetSpeed(options.Speed, 0);
    }
    if (!options.Replay.empty()) {
        std::vector<uint8_t> movie;
        if (!ReadMovieFile(options.Replay, movie, error) || !s.StartReplay(movie, 0, error)) {
            result.Errors.push_back(
                "--replay: " + (error.find(options.Replay) == 0 ? error : options.Replay + ": " + error));
            result.ExitStatus = 2;
            return result;
        }
        if (options.SpeedSet) s.SetSpeed(options.Speed, 0);
    }
    if (!options.Record.empty()) s.StartRecording(0);

    // The tapes answer the machine's loads in order, each read when the machine asks for it (a run may
    // load a file it has saved); once they are used up, a load is cancelled.
    std::deque<std::string> tapes(options.Tapes.begin(), options.Tapes.end());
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
    std::deque<std::string> tapeOuts(options.TapeOuts.begin(), options.TapeOuts.end());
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

    // Tick k runs at (k + 1) x 20 ms and takes the keys the script gives by k x 20 ms (the first tick
    // comes 20 ms after start-up). The script is over once its last key is in the matrix as typed.
    s.PlayKeys(std::move(script.Keys), TickNs);
    s.TakeNotes();
    size_t nextAction = 0;
    int64_t runTicks = int64_t(options.RunSeconds * 1e9 / TickNs);
    int64_t endTick = -1; // the first tick after the script
    int64_t nowNs = 0;
    bool reached = false;
    bool replaying = s.Replaying();
    for (int64_t tick = 0; replaying ? s.Replaying() : (endTick < 0 || tick < endTick + runTicks); ++tick) {
        nowNs = (tick + 1) * TickNs;
        for (; nextAction < script.Actions.size() && script.Actions[nextAction].TimeNs <= tick * TickNs;
             ++nextAction)
            result.Report += RunAction(s, script.Actions[nextAction], nowNs);
        TTickResult ticked = s.Tick(nowNs);
        if (endTick < 0 && !s.Typing() && s.KeysSettled() && tick * TickNs >= script.EndNs &&
            nextAction == script.Actions.size())
            endTick = tick;
        for (const TNote& note : s.TakeNotes()) {
            if (note.Kind == TNoteKind::TapeError) {
                result.Errors.push_back(note.Text2);
                if (result.ExitStatus == 0) result.ExitStatus = ExitTape; // a failed tape load or save
            }
            if (note.Kind == TNoteKind::RecordingLimit)
                result.Errors.push_back("--record: " + NoteText(note));
            if (note.Kind == TNoteKind::ReplayDiverged) {
                result.Errors.push_back("--replay: " + NoteText(note));
                result.ExitStatus = ExitUsage;
            }
        }
        if (!options.Wav.empty()) wav.Write(s.Samples());
        result.Ticks = tick + 1;
        if (ticked.Wait == TSessionWait::Break && nextAction < script.Actions.size()) {
            // The machine stopped at a breakpoint: the script's reverse-debugging commands act there.
            result.BreakReport += "break at " + Where(s);
            for (; nextAction < script.Actions.size(); ++nextAction)
                result.Report += RunAction(s, script.Actions[nextAction], nowNs);
            result.ExitStatus = 3;
            break;
        }
        if (ticked.Wait == TSessionWait::Break) {
            const TMachine& m = s.Machine();
            auto name = s.Symbols().Names.find(m.Cpu.PC);
            std::string label = name == s.Symbols().Names.end() ? "" : " (" + name->second + ")";
            result.BreakReport = "break at " + FormatInstruction(m, m.Cpu.PC, &s.Symbols().Names) + label +
                                 "\n" + FormatRegisters(m.Cpu) + "\n";
            result.ExitStatus = 3;
            break;
        }
        if (options.Until && endTick >= 0 && s.ScreenText().find(*options.Until) != std::string::npos) {
            reached = true;
            break;
        }
    }
    const TMachine& m = s.Machine();
    result.Screen = s.ScreenText();
    result.Beeps = s.Stats().Beeps;
    if (!options.Wav.empty() && !wav.Finish(error)) {
        result.Errors.push_back("--wav: " + error);
        result.ExitStatus = 2;
    }
    if (options.Until && !reached && result.ExitStatus == 0) result.ExitStatus = 1;
    if (!trace.Finish(error)) {
        result.Errors.push_back(error);
        result.ExitStatus = 2;
    }
    if (!options.DumpMemory.empty()) {
        std::vector<uint8_t> memory(65536);
        for (uint32_t a = 0; a < memory.size(); ++a) memory[a] = PeekMemory(m, uint16_t(a));
        if (!WriteFileAtomically(options.DumpMemory, memory, error)) {
            result.Errors.push_back("cannot write the memory dump: " + error);
            result.ExitStatus = 2;
        }
    }
    if (!options.Screenshot.empty() && !WriteFileAtomically(options.Screenshot, s.ScreenshotPng(), error)) {
        result.Errors.push_back("cannot write the screenshot: " + error);
        result.ExitStatus = 2;
    }
    if (!options.Record.empty() && !WriteFileAtomically(options.Record, s.StopRecording(), error)) {
        result.Errors.push_back("cannot write the movie: " + error);
        result.ExitStatus = 2;
    }
    if (!options.SaveState.empty() && !WriteFileAtomically(options.SaveState, s.SaveSnapshot(nowNs), error)) {
        result.Errors.push_back("cannot save the snapshot: " + error);
        result.ExitStatus = 2;
    }
    if (options.Inspect) options.Inspect(m);
    return result;
}

} // namespace qel
