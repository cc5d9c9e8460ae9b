// SPDX-License-Identifier: MIT
#include "shell/session.h"

#include "machine/debug.h"
#include "machine/renderer.h"
#include "machine/run.h"
#include "machine/tape.h"
#include "resources/resources.h"
#include "shell/debug_text.h"
#include "shell/key_latch.h"
#include "shell/key_script.h"
#include "shell/machine_sound.h"
#include "shell/messages.h"
#include "shell/pacing.h"
#include "shell/png_writer.h"
#include "shell/snapshot.h"
#include "shell/sound/stream.h"
#include "shell/sound/synth.h"
#include "shell/state_fields.h"
#include "shell/time_travel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <utility>

namespace qel {

std::string ScreenText(const TMachine& m) {
    std::string text;
    text.reserve(size_t(ScreenRows) * (ScreenColumns + 1));
    for (int row = 0; row < ScreenRows; ++row) {
        size_t start = text.size();
        for (int col = 0; col < ScreenColumns; ++col) {
            uint8_t c = m.Ram[uint16_t(VideoStart + row * ScreenColumns + col)];
            text += (c >= 0x20 && c <= 0x7E) ? char(c) : ' ';
        }
        size_t end = text.find_last_not_of(' ');
        text.resize(end == std::string::npos || end < start ? start : end + 1);
        text += '\n';
    }
    return text;
}

bool CheckRkp(std::span<const uint8_t> rkp, std::string& error) {
    // The tape trap's own words for a file that ends before its block does.
    error = "Read beyond end of file";
    if (rkp.size() < 4) return false;
    unsigned first = unsigned(rkp[0]) << 8 | rkp[1], last = unsigned(rkp[2]) << 8 | rkp[3];
    size_t data = last >= first ? size_t(last - first) + 1 : 0;
    if (rkp.size() < 4 + data + 4) return false;
    error.clear();
    return true;
}

std::string LoadAndRunScript(std::span<const uint8_t> rkp) {
    if (rkp.size() < 4) return {};
    char start[5];
    std::snprintf(start, sizeof start, "%04X", unsigned(rkp[0] << 8 | rkp[1]));
    // The wait lets a monitor that has just been restarted clear the screen and show its prompt.
    return std::string("<wait 300ms>I<Enter>G") + start + "<Enter>";
}

std::string NoteText(const TNote& note) { return NoteText(note, TLanguage::English); }

namespace {

// Collects the samples of one tick.
class TTickSamples : public TSampleSink {
  public:
    void Write(std::span<const int16_t> samples) override {
        Samples.insert(Samples.end(), samples.begin(), samples.end());
    }
    std::vector<int16_t> Samples;
};

} // namespace

constexpr size_t MaxStateTapes = 256;
constexpr size_t MaxStateTapeBytes = 1 << 20;
constexpr size_t MaxStateName = 1 << 16;

// The session's own run state: what a run needs beside the machine and the pacing to go on exactly as it
// would have (typing, the tape queue, load-and-run, the latch, the sound's phase, the rest's count).
struct TSessionRun {
    TKeyLatch Latch;
    TKeyPlayer Player;
    TSynth Synth;
    std::deque<TQueuedTape> Tapes;
    std::string GameName; // the game StartGame queued, until the trap takes it
    int64_t Now = 0;      // the host's clock at the last tick
    uint64_t Ticks = 0;
    bool Resumed = false; // a wait was answered: pacing starts afresh at the next tick
    bool F8Down = false;
    bool Diagnostics = false;
};

template <class V, class Y> void VisitSynth(V& v, Y& y) {
    constexpr double Big = 1e300;
    constexpr int64_t Far = MaxStateTimeNs;
    v.I64("Synth.CyclesPerSecond", y.CyclesPerSecond, 1, Far);
    v.F64("Synth.Gain", y.Gain, 0, 16);
    v.U64("Synth.OriginCycle", y.OriginCycle);
    v.I64("Synth.Position", y.Position, -Far, Far);
    v.I64("Synth.SampleStart", y.SampleStart, -Far, Far);
    v.I64("Synth.SampleEnd", y.SampleEnd, -Far, Far);
    v.I64("Synth.HighUnits", y.HighUnits, -Far, Far);
    v.Bool("Synth.Level", y.Level);
    v.I64("Synth.BeepEnd", y.BeepEnd, -Far, Far);
    v.F64("Synth.BeepCos", y.BeepCos, -Big, Big);
    v.F64("Synth.BeepSin", y.BeepSin, -Big, Big);
    v.F64("Synth.BeepEnvelope", y.BeepEnvelope, -Big, Big);
    v.I64("Synth.CachedSpan", y.CachedSpan, -Far, Far);
    v.F64("Synth.SpeakerScale", y.SpeakerScale, -Big, Big);
    v.F64("Synth.EnvelopeStep", y.EnvelopeStep, -Big, Big);
    v.F64("Synth.TurnCos", y.TurnCos, -Big, Big);
    v.F64("Synth.TurnSin", y.TurnSin, -Big, Big);
    v.F64("Synth.FilterIn", y.FilterIn, -Big, Big);
    v.F64("Synth.FilterOut", y.FilterOut, -Big, Big);
    v.F64("Synth.GainNow", y.GainNow, 0, 16);
    v.U64("Synth.SamplesMade", y.SamplesMade);
}

// The session block of the snapshot: the one list of the session's own state. Times are relative to the
// moment of saving (the caller shifts them).
template <class V, class R> void VisitSessionRun(V& v, R& r) {
    TKeyLatch::Visit(v, r.Latch);
    TKeyPlayer::Visit(v, r.Player);
    VisitSynth(v, r.Synth);
    size_t tapes = r.Tapes.size();
    v.Count("Tapes", tapes, MaxStateTapes);
    if constexpr (V::Reads) r.Tapes.resize(tapes);
    for (auto& t : r.Tapes) {
        v.ByteString("Tape.Rkp", t.Rkp, MaxStateTapeBytes);
        v.Text("Tape.Name", t.Name, MaxStateName);
        v.Text("Tape.ReadError", t.ReadError, MaxStateName);
    }
    v.Text("GameName", r.GameName, MaxStateName);
    v.I64("Now", r.Now, -MaxStateTimeNs, MaxStateTimeNs);
    v.U64("Ticks", r.Ticks);
    v.Bool("Resumed", r.Resumed);
    v.Bool("F8Down", r.F8Down);
    v.Bool("Diagnostics", r.Diagnostics);
}

// The session's state, and the host of the pacing tick: keys from the latch, the tick's clock, the tape
// queue and the stops.
struct TSession::TState : TSessionRun {
    explicit TState(TSession& owner) : Owner(owner), Sound(Synth, Pacing) {}

    TSession& Owner;
    TMachine M;
    TPacing Pacing;
    TTickSamples Tick;
    TMachineSound Sound;
    bool SoundOn = true;
    TDebugger Debugger;
    TSymbols Symbols;
    TTapeSave Save;
    TSessionWait Wait = TSessionWait::None;
    bool AskForTapes = true;
    std::vector<TNote> Notes;
    int64_t PausedAt = 0;
    // The rest is the host's, not the run's: a loaded state starts counting quiet ticks afresh.
    int QuietTicks = 0;       // ticks in a row that showed and sounded nothing new and took no keys
    int RestTicks = 0;        // ticks the host may let pass before the next call (TTickResult::RestTicks)
    uint64_t QuietUntil = 0;  // the ticks up to this one were run ahead and found quiet
    bool FollowSpeed = false; // the samples' rate follows the speed factor
    double SoundTrim = 0;     // a live stream's fill error
    std::vector<THeldByte> Cheats;
    // The load figure: host time the ticks took over the wall time since the window began.
    int64_t LoadWindowStart = 0, LoadBusyNs = 0;
    double LoadPercent = 0;
    std::unique_ptr<TMachine> Ahead;
    TCoreState AheadCore;
    bool FrameDrawn = false;
    bool InTick = false; // answers given now come from a hook within the tick: the run goes on

    // Time travel: the log and kept states, the tick count it is stamped with, a scratch machine for
    // going back, and where the live machine stands when it has been taken back into the log.
    THistory History;
    uint64_t LogTick = 0;
    std::unique_ptr<TMachine> Scratch;
    bool Rewinding = false, ShowScratch = false;
    uint64_t RewindTick = 0, RewindFrom = 0;
    bool OldestNoted = false;
    std::optional<TReplayCursor> RewoundTo;
    std::optional<std::pair<int64_t, uint64_t>> RewoundOrigin; // for the first tick after a rewind
    bool InPast = false; // stepped back: the log after PastCursor is the machine's future
    bool Edited = false; // the machine was edited by hand: its past no longer leads to it
    TReplayCursor PastCursor;
    std::unique_ptr<TMovieWriter> Movie; // being recorded
    uint64_t MovieStartTick = 0;
    bool MovieFullNoted = false;
    std::unique_ptr<TMovieData> Replay; // being played
    bool ReplayCheckpointRead = false;  // the next checkpoint to meet, read ahead
    uint64_t ReplayCheckpointTick = 0;
    uint32_t ReplayCheckpointCrc = 0;

    void BeginIfEdited() {
        if (!Edited) return;
        Edited = false;
        History.Begin(M, Pacing.Cycles, LogTick);
    }
    TMachine& ScratchMachine() {
        BeginIfEdited();
        if (!Scratch) Scratch = std::make_unique<TMachine>();
        Scratch->RomImage = M.RomImage;
        Scratch->FontImage = M.FontImage;
        return *Scratch;
    }
    void Log(TInputKind kind, uint8_t flag = 0, std::span<const uint8_t> blob = {}) {
        History.Input(kind, M, Pacing.Cycles, LogTick, flag, blob);
    }
    // The live machine takes the state a cursor reached in the scratch machine.
    void TakeScratch(const TReplayCursor& c, bool withFrame) {
        TCoreState core;
        CaptureCore(*c.M, c.Cycles, c.SerialBase, core);
        RestoreCore(core, M);
        if (withFrame) {
            M.ScreenBitmap = c.M->ScreenBitmap;
            M.FrameMemo = c.M->FrameMemo; // what the picture was drawn from
        } else {
            M.FrameMemo.Valid = false;
        }
        Pacing.Cycles = c.Cycles;
    }
    // The machine goes on live from where it was taken back to: the log after it is forgotten.
    void LeavePast(int64_t nowNs) {
        if (!InPast) return;
        // The tick the moment lies in goes on to where it ended the first time: no frame comes early.
        // (A tick a break cut short ends with the tick that went on with it.)
        Pacing.CutTarget = 0;
        for (size_t i = PastCursor.Next; i < History.End(); ++i) {
            const TInputEvent& e = History.At(i);
            if (e.Kind == TInputKind::TickStart && !e.Flag) break;
            if (e.Kind == TInputKind::TickEnd && e.Cycles > Pacing.Cycles) Pacing.CutTarget = e.Cycles;
        }
        History.TruncateAt(PastCursor);
        LogTick = PastCursor.Tick + 1;
        InPast = false;
        RestartPacing(Pacing, nowNs);
        RestartSound();
    }
    void Checkpoint() {
        if (!Movie) return;
        if (Movie->Full()) {
            // The movie holds what it had room for, and the recording ends there.
            if (!MovieFullNoted) Note(TNoteKind::RecordingLimit, double(MaxMovieFileSize >> 20));
            MovieFullNoted = true;
            return;
        }
        if ((LogTick - MovieStartTick) % KeyframeTicks != 0) return;
        TCoreState core;
        CaptureCore(M, Pacing.Cycles, 0, core);
        Movie->Checkpoint(LogTick - MovieStartTick, CoreChecksum(core));
    }
    bool ReplayTick(TSession& owner);

    // After a tick: was it quiet, and may the host rest? A quiet tick ends with the processor going round
    // an idle loop (machine/run.h), waiting for a key or a frame, and only a blink phase changes its
    // picture, so the host, resting, wakes for the next frame that changes one (every eighth).
    void NoteQuiet(size_t soundFrom, uint32_t draws) {
        bool silent = std::all_of(Tick.Samples.begin() + ptrdiff_t(soundFrom), Tick.Samples.end(),
                                  [](int16_t v) { return v == 0; });
        const int frameOfBlink = int((M.FrameCounter >> 1) & 7); // 0: this frame changed a blink phase
        bool blinkFrame = frameOfBlink == 0;
        bool quiet = silent && M.Spin.Found && (M.FrameMemo.Draws == draws || blinkFrame) && Latch.Idle() &&
                     Latch.Applied().none() && !Player.Playing() && Tapes.empty() &&
                     Wait == TSessionWait::None && !Pacing.Paused && !Pacing.DiagnosticsVisible &&
                     Pacing.SpeedFactor == 1.0 && !M.Debugger && !Replay;
        QuietTicks = quiet ? std::min(QuietTicks + 1, QuietTicksBeforeRest) : 0;
        if (!quiet) QuietUntil = 0;
        RestTicks = QuietTicks < QuietTicksBeforeRest ? 0 : 7 - frameOfBlink;
        // The ticks let pass must stay quiet on their own: a program that waits for frames in an idle
        // loop may leave it at any frame, so they are run ahead on a copy first, once per stretch.
        if (RestTicks > 0 && Ticks + uint64_t(RestTicks) > QuietUntil) {
            RestTicks = QuietTicksAhead(RestTicks);
            QuietUntil = Ticks + uint64_t(RestTicks);
        }
    }

    // Hears whether the machine made a sound.
    struct TSoundHeard : TMachineListener {
        bool Heard = false;
        void Beep(uint32_t) override { Heard = true; }
        void InteChanged(uint32_t, bool) override { Heard = true; }
    };

    // How many of the next ticks (up to limit) show and sound nothing new with the keys as they are: run
    // on a copy of the machine as the ticks would run it.
    int QuietTicksAhead(int limit) {
        if (!Ahead) Ahead = std::make_unique<TMachine>();
        TMachine& a = *Ahead;
        CaptureCore(M, Pacing.Cycles, 0, AheadCore);
        RestoreCore(AheadCore, a);
        a.RomImage = M.RomImage;
        a.FontImage = M.FontImage;
        a.FrameMemo = M.FrameMemo;
        a.Spin = M.Spin;
        TSoundHeard heard;
        a.Listener = &heard;
        a.Debugger = nullptr;
        uint64_t cycles = Pacing.Cycles;
        for (int j = 1; j <= limit; ++j) {
            PollKeyboard(a.Keyboard, Latch.Applied());
            uint32_t draws = a.FrameMemo.Draws;
            RenderScreen(a);
            if (a.FrameMemo.Draws != draws) return j - 1;
            uint64_t target = CycleTarget(Pacing, Now + int64_t(j) * TickNs);
            for (bool first = true; first || cycles <= target; first = false) {
                TRunResult r =
                    RunMachine(a, std::min(target > cycles ? target - cycles : 0, BurstChunkCycles));
                cycles += r.Cycles;
                if (r.Reason != TStopReason::BudgetSpent) return j - 1;
            }
            if (heard.Heard) return j - 1;
        }
        return limit;
    }

    void Note(TNoteKind kind, double number = 0, double number2 = 0, std::string text = {},
              std::string text2 = {}) {
        Notes.push_back({kind, number, number2, std::move(text), std::move(text2)});
    }

    // The host clock that bounds the processor's share of a tick; without one, the pacing clock, which
    // stands still within a tick, so a virtual-clock host runs bursts whole and stays deterministic.
    int64_t BurstClockNs() const { return Owner.BurstClock ? Owner.BurstClock() : Now; }

    // The pacing tick (shell/pacing.h), its stops answered here: a tape trap from the queue or by the
    // host's answer, a breakpoint by pausing. Returns a tape error, which ends the tick.
    std::optional<std::string> RunPacedTick() {
        TTick tick = BeginTick(M, Pacing, Latch.Applied(), Now, BurstClockNs());
        if (tick.SpeedChanged) Note(TNoteKind::Speed, Pacing.SpeedFactor, Pacing.SpeedFactor);
        FrameDrawn = FrameDrawn || tick.FrameDrawn;
        TBurstEnd end;
        for (;;) {
            end = RunBurst(M, Pacing, tick, Owner.BurstClock);
            if (end.Stop == TStopReason::Breakpoint) {
                Pacing.Paused = true;
                Pacing.CutTarget = tick.Target; // the tick after the stop goes on to it
                Wait = TSessionWait::Break;
                return std::nullopt;
            }
            if (end.Stop == TStopReason::BudgetSpent) break;
            int64_t before = BurstClockNs();
            if (std::optional<std::string> error = ServeTapeStop(M, end.Stop)) return error;
            if (!M.TrapServed) return std::nullopt; // left for the host to answer before the next tick
            tick.BurstStartNs += BurstClockNs() - before;
            tick.MustRun = true;
        }
        EndTick(Pacing, tick, end.OutOfTime, BurstClockNs());
        return std::nullopt;
    }

    std::optional<std::string> ServeTapeStop(TMachine& m, TStopReason reason) {
        if (reason == TStopReason::TapeSave) {
            TTapeSaveBlock block = qel::PendingTapeSave(m);
            Save = {block.First, block.Last, TapeSaveFile(m)};
            Wait = TSessionWait::TapeSave;
            if (!Owner.TapeSaveRequested) return std::nullopt;
            int64_t before = BurstClockNs();
            std::string error = Owner.TapeSaveRequested(Save);
            ShiftOrigin(Pacing, BurstClockNs() - before); // the time the answer took is not caught up on
            if (error.empty()) return std::nullopt;
            return error;
        }
        if (!Tapes.empty()) {
            TQueuedTape tape = std::move(Tapes.front());
            Tapes.pop_front();
            return LoadTape(tape);
        }
        if (!AskForTapes) {
            Log(TInputKind::TapeCancel);
            qel::CancelTapeLoad(m);
            return std::nullopt;
        }
        Wait = TSessionWait::TapeLoad;
        if (!Owner.TapeLoadRequested) return std::nullopt;
        int64_t before = BurstClockNs();
        std::string error = Owner.TapeLoadRequested();
        ShiftOrigin(Pacing, BurstClockNs() - before); // the time the answer took is not caught up on
        if (error.empty()) return std::nullopt;       // answered (the run goes on), or left to wait
        Wait = TSessionWait::None; // the trap stays unanswered: the next tick meets it again
        return error;
    }

    // The tape's bytes to the machine; the bytes before a short end stay stored, the trap unanswered.
    std::optional<std::string> LoadTape(const TQueuedTape& tape) {
        Log(TInputKind::TapeBlock, 0, tape.Rkp);
        bool whole = LoadTapeBlock(M, tape.Rkp);
        std::string error = tape.ReadError;
        if (!whole && error.empty()) error = "Read beyond end of file";
        bool game = !GameName.empty() && tape.Name == GameName;
        if (game) {
            GameName.clear();
            if (error.empty()) {
                Note(TNoteKind::GameLoaded, 0, 0, tape.Name);
            } else {
                // Load-and-run stops here: the start it would type next is not typed.
                Player.Cancel(Latch);
                Note(TNoteKind::GameNotLoaded, 0, 0, tape.Name, error);
            }
        }
        if (error.empty()) return std::nullopt;
        return error;
    }

    // A tick's input: the keys due into the latch (a late tick takes none), the edits and the cheats, the
    // sound's rate for the speed; its start logged.
    void StartTick(int64_t nowNs, int64_t lastNow, bool late) {
        if (Resumed) {
            // Nothing of the wait is caught up on, and the typing goes on where it stood.
            Player.Delay(std::max<int64_t>(0, nowNs - lastNow - TickNs));
            RestartPacing(Pacing, nowNs);
            Resumed = false;
        }
        if (!late) Player.PlayUntil(Latch, nowNs);
        if (late) Latch.Pass();
        bool f8 = (late ? Latch.Applied() : Latch.Tick())[VkF8];
        if (f8 && !F8Down && Pacing.SpeedFactor >= MaxSpeedFactor) Note(TNoteKind::TopSpeed);
        F8Down = f8;
        AttachDebugger();
        BeginIfEdited();
        if (RewoundOrigin) {
            // Back from a rewind: the pacing goes on as it did at the tick rewound to.
            Pacing.OriginNs = nowNs + RewoundOrigin->first;
            Pacing.OriginCycles = RewoundOrigin->second;
            RewoundOrigin.reset();
        }
        History.TickStart(M, Pacing.Cycles, LogTick, Latch.Applied(), Pacing.OriginNs - nowNs,
                          Pacing.OriginCycles, TickContinues(Pacing));
        if (!TickContinues(Pacing)) // held bytes are set at a tick's start, as the keys are
            for (const THeldByte& cheat : Cheats)
                if (cheat.Address < DevicePagesStart) M.Ram[cheat.Address] = cheat.Value;
        if (FollowSpeed) {
            double speed = Pacing.SpeedFactor;
            Synth.Gain = speed <= MaxResampledSpeed ? 1.0 : 0.0;
            SetSynthRate(Synth, StreamRate(speed, SoundTrim));
        }
    }

    // The tick's samples, up to the count reached (none made while the sound is off).
    void MakeSamples() {
        if (SoundOn) {
            SynthAdvance(Synth, Pacing.Cycles);
            SynthFlush(Synth);
        } else {
            ResetSynth(Synth, Pacing.Cycles, Synth.Level);
        }
    }

    void AttachDebugger() {
        bool needed = !Debugger.Breakpoints.empty() || Debugger.Step != TStepMode::None ||
                      bool(Debugger.BeforeInstruction);
        M.Debugger = needed ? &Debugger : nullptr;
    }

    void RestartSound() {
        ResetSynth(Synth, Pacing.Cycles);
        Tick.Samples.clear();
    }
};

TSession::TSession(const TSessionOptions& options, int64_t nowNs) : S(std::make_unique<TState>(*this)) {
    std::span<const uint8_t> rom = options.Rom.empty() ? RomResource() : options.Rom;
    std::span<const uint8_t> font = options.Font.empty() ? FontResource() : options.Font;
    StartUp(S->M, S->Pacing, font, rom, nowNs);
    if (options.Speed > 0 && options.Speed <= MaxSpeedFactor) S->Pacing.SpeedFactor = options.Speed;
    S->Pacing.LastTickEnd = nowNs;
    S->Now = nowNs;
    S->SoundOn = options.Sound;
    S->FollowSpeed = options.SoundFollowsSpeed;
    S->AskForTapes = options.AskForTapes;
    if (!options.History) S->History = THistory(0);
    S->Synth.Sink = &S->Tick;
    S->M.Listener = &S->Sound;
    S->RestartSound();
    S->History.Begin(S->M, S->Pacing.Cycles, S->LogTick);
}

TSession::~TSession() = default;

TTickResult TSession::Tick(int64_t nowNs) {
    TState& s = *S;
    const int64_t start = s.BurstClockNs();
    if (s.LoadWindowStart == 0 || start < s.LoadWindowStart) s.LoadWindowStart = start;
    TTickResult result = TickAt(nowNs);
    const int64_t end = s.BurstClockNs();
    s.LoadBusyNs += std::max<int64_t>(0, end - start);
    if (end - s.LoadWindowStart >= 1'000'000'000) {
        s.LoadPercent = double(s.LoadBusyNs) / double(end - s.LoadWindowStart) * 100.0;
        s.LoadWindowStart = end;
        s.LoadBusyNs = 0;
    }
    return result;
}

TTickResult TSession::TickAt(int64_t nowNs) {
    TState& s = *S;
    TTickResult result;
    result.NextTickNs = nowNs + TickNs;
    s.Tick.Samples.clear();
    s.FrameDrawn = false;
    result.Wait = s.Wait;
    if (s.Rewinding) {
        s.Now = nowNs;
        if (s.RewindTick > s.History.OldestTick()) {
            std::optional<TReplayCursor> c = s.History.SeekTick(s.RewindTick - 1, s.ScratchMachine());
            if (c) {
                --s.RewindTick;
                s.RewoundTo = c;
                s.ShowScratch = true;
                result.FrameDrawn = true;
                if ((s.RewindFrom - s.RewindTick) % 50 == 0)
                    s.Note(TNoteKind::Rewinding, double(s.RewindFrom - s.RewindTick) * double(TickNs) * 1e-9);
                return result;
            }
        }
        if (!s.OldestNoted) s.Note(TNoteKind::RewindOldest); // once, when the rewind comes to it
        s.OldestNoted = true;
        return result;
    }
    if (s.Wait != TSessionWait::None || s.Pacing.Paused) return result;
    // The ticks the host let pass while resting run first, each at its own time, so the machine still
    // sees 50 frames a second; keys that came meanwhile wait for the tick of now.
    int rest = std::exchange(s.RestTicks, 0);
    if (nowNs - s.Now > (rest + 2) * TickNs) rest = 0; // not the host's wake from its rest: a gap
    for (int i = 0; i < rest && !s.Resumed && s.Now + TickNs <= nowNs - TickNs / 2; ++i) {
        TTickResult late = RunOneTick(s.Now + TickNs, true);
        if (!late.Ran || late.Wait != TSessionWait::None || s.Pacing.Paused) return late;
    }
    // The ticks let pass were silent (run ahead before the rest was granted): the host's stream played
    // its own silence meanwhile, so their samples are not handed over late.
    if (std::all_of(s.Tick.Samples.begin(), s.Tick.Samples.end(), [](int16_t v) { return v == 0; }))
        s.Tick.Samples.clear();
    result = RunOneTick(nowNs, false);
    result.NextTickNs = nowNs + int64_t(result.RestTicks + 1) * TickNs;
    return result;
}

TTickResult TSession::RunOneTick(int64_t nowNs, bool late) {
    TState& s = *S;
    TTickResult result;
    size_t soundFrom = s.Tick.Samples.size();
    uint32_t draws = s.M.FrameMemo.Draws;
    s.LeavePast(nowNs);
    const int64_t lastNow = std::exchange(s.Now, nowNs);
    if (s.Replay) {
        s.Player.PlayUntil(s.Latch, nowNs);
        s.Latch.Tick();
        s.AttachDebugger();
        result.Ran = s.ReplayTick(*this);
        result.FrameDrawn = s.FrameDrawn;
        return result;
    }
    s.StartTick(nowNs, lastNow, late);
    s.InTick = true;
    std::optional<std::string> error = s.RunPacedTick();
    s.InTick = false;
    s.History.TickEnd(s.M, s.Pacing.Cycles, s.LogTick, s.Pacing.OriginNs - nowNs, s.Pacing.OriginCycles,
                      s.Pacing.SpeedFactor);
    ++s.LogTick;
    s.Checkpoint();
    if (error) s.Note(TNoteKind::TapeError, 0, 0, {}, *error);
    ++s.Ticks;
    s.MakeSamples();
    result.FrameDrawn = s.FrameDrawn;
    result.Ran = true;
    result.Wait = s.Wait;
    s.NoteQuiet(soundFrom, draws);
    result.RestTicks = s.RestTicks;
    return result;
}

void TSession::KeyDown(uint8_t hostKey) { S->Latch.Press(hostKey); }
void TSession::KeyUp(uint8_t hostKey) { S->Latch.Release(hostKey); }

void TSession::MatrixKey(int column, int row, bool down) {
    // The host code KeyMapTable places at this position (the highest code of a shared one).
    if (column < 0 || column > 7 || row < 0 || row > 7) return;
    for (int code = 255; code > 0; --code) {
        const TKeyMapEntry& p = KeyMapTable[size_t(code)];
        if (p.Column == column && p.Mask == (1 << row)) {
            if (down)
                S->Latch.Press(uint8_t(code));
            else
                S->Latch.Release(uint8_t(code));
            return;
        }
    }
}

void TSession::ReleaseAllKeys() { S->Latch.ReleaseAll(); }
const TVirtualKeys& TSession::KeysApplied() const { return S->Latch.Applied(); }

int TSession::TypeText(std::string_view text) {
    S->Player.Cancel(S->Latch);
    TTextCount count = S->Player.StartText(std::string(text), PastePace, S->Now);
    S->Note(TNoteKind::TypingStarted, double(count.Keys), double(count.Skipped));
    return int(std::min<size_t>(count.Skipped, size_t(INT32_MAX)));
}

void TSession::PlayKeys(std::vector<TTimedKey> keys, int64_t originNs) {
    S->Player.Cancel(S->Latch);
    S->Player.Start(std::move(keys), originNs);
}

bool TSession::Typing() const { return S->Player.Playing(); }
bool TSession::KeysSettled() const { return S->Latch.Idle(); }

void TSession::CancelTyping() {
    if (!S->Player.Playing()) return;
    S->Player.Cancel(S->Latch);
    S->Note(TNoteKind::TypingCancelled);
}

bool TSession::StartGame(std::span<const uint8_t> rkp, std::string_view name, std::string& error) {
    if (!CheckRkp(rkp, error)) return false;
    std::string script = LoadAndRunScript(rkp);
    TKeyScript keys;
    if (!ParseKeyScript(script, 0, keys, error)) return false;
    TState& s = *S;
    // A game queued before and never read goes: the monitor's next read takes this one.
    std::erase_if(s.Tapes,
                  [&s](const TQueuedTape& t) { return !s.GameName.empty() && t.Name == s.GameName; });
    s.GameName = std::string(name);
    s.Tapes.push_back({std::vector<uint8_t>(rkp.begin(), rkp.end()), s.GameName, {}});
    PlayKeys(std::move(keys.Keys), s.Now);
    // The monitor restarts (as Esc restarts it) so that it reads the command whatever ran before.
    s.LeavePast(s.Now);
    if (s.Wait == TSessionWait::TapeLoad || s.Wait == TSessionWait::TapeSave) {
        if (s.Wait == TSessionWait::TapeSave) {
            s.Log(TInputKind::TapeSave, 0);
            qel::FinishTapeSave(s.M, false);
        }
        s.Wait = TSessionWait::None;
        s.Resumed = true;
    }
    s.Log(TInputKind::Restart);
    s.M.Cpu.PC = ResetAddress;
    s.M.TrapServed = false;
    if (Paused()) SetPaused(false, s.Now);
    return true;
}

void TSession::QueueTape(std::vector<uint8_t> rkp, std::string name) {
    S->Tapes.push_back({std::move(rkp), std::move(name), {}});
}

void TSession::QueueTape(TQueuedTape tape) { S->Tapes.push_back(std::move(tape)); }

bool TSession::AnswerTapeLoad(std::span<const uint8_t> rkp, std::string& error) {
    TState& s = *S;
    if (s.Wait != TSessionWait::TapeLoad) {
        error = "the machine is not reading a tape";
        return false;
    }
    std::optional<std::string> failed = s.LoadTape({std::vector<uint8_t>(rkp.begin(), rkp.end()), {}, {}});
    if (failed) {
        error = *failed; // the trap stays unanswered: the machine asks again
        return false;
    }
    s.Wait = TSessionWait::None;
    s.Resumed = !s.InTick;
    return true;
}

void TSession::CancelTapeLoad() {
    if (S->Wait != TSessionWait::TapeLoad) return;
    S->Log(TInputKind::TapeCancel);
    qel::CancelTapeLoad(S->M);
    S->Wait = TSessionWait::None;
    S->Resumed = !S->InTick;
}

const TTapeSave& TSession::PendingTapeSave() const { return S->Save; }

void TSession::FinishTapeSave(bool saved) {
    if (S->Wait != TSessionWait::TapeSave) return;
    S->Log(TInputKind::TapeSave, saved ? 1 : 0);
    qel::FinishTapeSave(S->M, saved);
    S->Wait = TSessionWait::None;
    S->Resumed = !S->InTick;
}

TSessionWait TSession::Waiting() const { return S->Wait; }

void TSession::HardReset(int64_t nowNs) {
    TState& s = *S;
    s.Player.Cancel(s.Latch);
    s.GameName.clear();
    s.LeavePast(nowNs);
    s.History.PowerOn(s.M, s.Pacing.Cycles, s.LogTick);
    PowerOn(s.M, s.Pacing, nowNs);
    s.M.InstructionCount = 0;
    s.Pacing.Paused = false;
    s.Wait = TSessionWait::None;
    s.Resumed = false;
    s.Now = nowNs;
    s.RestartSound();
    s.Note(TNoteKind::Reset);
}

void TSession::Start(int64_t nowNs) {
    TState& s = *S;
    ResetProcessor(s.M);
    s.Pacing.OriginNs = nowNs;
    s.Pacing.OriginCycles = 0;
    s.Pacing.Cycles = 0;
    s.Pacing.ReachedSinceNs = nowNs;
    s.Pacing.ReachedSinceCycles = 0;
    s.Pacing.LastTickEnd = nowNs;
    s.Now = nowNs;
    s.RestartSound();
    s.Edited = true; // the history begins at the start
}

void TSession::RestartClock(int64_t nowNs) {
    TState& s = *S;
    s.Player.Delay(std::max<int64_t>(0, nowNs - s.Now - TickNs));
    RestartPacing(s.Pacing, nowNs);
    s.Now = nowNs;
    s.Pacing.LastTickEnd = s.BurstClockNs();
}

void TSession::SetPaused(bool paused, int64_t nowNs) {
    TState& s = *S;
    if (!paused && s.Wait == TSessionWait::Break) s.Wait = TSessionWait::None;
    if (paused == s.Pacing.Paused) return;
    if (paused) {
        s.PausedAt = nowNs;
    } else {
        s.Player.Delay(nowNs - s.PausedAt); // typing goes on where it stopped
        s.Now = nowNs;
        s.Pacing.LastTickEnd = s.BurstClockNs();
    }
    qel::SetPaused(s.Pacing, paused, nowNs);
    s.Note(paused ? TNoteKind::Paused : TNoteKind::Running);
}

bool TSession::Paused() const { return S->Pacing.Paused; }

void TSession::SetSpeed(double factor, int64_t nowNs) {
    if (!(factor > 0 && factor <= MaxSpeedFactor)) return; // F7 and F8 keep to MinSpeedFactor and above
    SetSpeedFactor(S->Pacing, nowNs, factor);
    S->Note(TNoteKind::Speed, factor, factor);
}

double TSession::Speed() const { return S->Pacing.SpeedFactor; }

void TSession::SetSound(bool on) {
    if (on && !S->SoundOn) S->RestartSound();
    S->SoundOn = on;
}

void TSession::SetSoundRate(int64_t cyclesPerSecond, double gain) {
    S->Synth.Gain = gain;
    SetSynthRate(S->Synth, cyclesPerSecond);
}

std::vector<uint8_t> TSession::SaveSnapshot(int64_t nowNs) const {
    // The pacing origin and the session's times go into the file relative to now (see shell/snapshot.h).
    TPacing pacing = S->Pacing;
    ShiftOrigin(pacing, -nowNs);
    TSessionRun run = *S;
    run.Player.Rebase(nowNs);
    run.Player.Delay(-nowNs);
    run.Now -= nowNs;
    run.Diagnostics = S->Pacing.DiagnosticsVisible;
    std::vector<uint8_t> block;
    TStateWriter writer(block);
    VisitSessionRun(writer, run);
    return EncodeSnapshot(S->M, pacing, block);
}

bool TSession::LoadSnapshot(std::span<const uint8_t> bytes, int64_t nowNs, std::string& error) {
    TState& s = *S;
    TPacing pacing = s.Pacing;
    std::vector<uint8_t> block;
    auto run = std::make_unique<TSessionRun>();
    bool hasRun = false;
    auto checkRun = [&run, &hasRun](std::span<const uint8_t> b, uint32_t version, std::string& why) {
        hasRun = version >= 3 && !b.empty();
        if (!hasRun) return true; // a file of a version without it, or a session that kept none
        TStateReader reader(b, ~0u, {}, 0, "snapshot session block");
        VisitSessionRun(reader, *run);
        reader.Finish();
        why = reader.Error;
        return reader.Ok();
    };
    if (!DecodeSnapshot(bytes, s.M, pacing, error, &block, checkRun)) {
        s.Note(TNoteKind::SnapshotRefused, 0, 0, {}, error);
        return false;
    }
    ShiftOrigin(pacing, nowNs);
    pacing.Paused = false;
    pacing.CutTarget = 0;
    // The speed reached is measured afresh; the pacing target stays as saved.
    pacing.ReachedFactor = pacing.SpeedFactor;
    pacing.ReachedSinceNs = nowNs;
    pacing.ReachedSinceCycles = pacing.Cycles;
    pacing.LastTickEnd = nowNs;
    s.Pacing = pacing;
    s.Wait = TSessionWait::None;
    s.InPast = false;
    if (!hasRun) {
        s.Player.Cancel(s.Latch);
        s.GameName.clear();
        s.Resumed = false;
        s.Now = nowNs;
        s.RestartSound();
    } else {
        // The run goes on as it stood: typing, tapes, load-and-run, the latch and the sound's phase.
        run->Synth.Sink = s.Synth.Sink;
        run->Player.Delay(nowNs);
        run->Now += nowNs;
        static_cast<TSessionRun&>(s) = std::move(*run);
        s.QuietTicks = s.RestTicks = 0;
        s.QuietUntil = 0;
        s.Pacing.DiagnosticsVisible = s.Diagnostics;
        s.Tick.Samples.clear();
    }
    s.History.Begin(s.M, s.Pacing.Cycles, s.LogTick);
    s.Note(TNoteKind::SnapshotLoaded);
    return true;
}

std::vector<uint8_t> TSession::ScreenshotPng() const { return EncodeScreenPng(S->M); }

std::string TSession::ScreenText() const { return qel::ScreenText(S->M); }

std::span<const uint8_t> TSession::Frame() const {
    return S->ShowScratch && S->Scratch ? std::span<const uint8_t>(S->Scratch->ScreenBitmap)
                                        : std::span<const uint8_t>(S->M.ScreenBitmap);
}
std::span<const int16_t> TSession::Samples() const { return S->Tick.Samples; }

std::vector<TNote> TSession::TakeNotes() {
    std::vector<TNote> notes;
    notes.swap(S->Notes);
    return notes;
}

TSessionStats TSession::Stats() const {
    const TPacing& p = S->Pacing;
    return {S->Ticks, p.Cycles, S->LoadPercent, p.ReachedFactor, S->Sound.Beeps};
}

TFrameTake TSession::TakeFrame(TFrameBuffer& buffer) const {
    return qel::TakeFrame(S->ShowScratch && S->Scratch ? *S->Scratch : S->M, buffer);
}

size_t TSession::StateSize() const { return SaveSnapshot(S->Now).size() + (64u << 10); }

void TSession::Control(TControl control, bool down) {
    static constexpr uint8_t Keys[] = {VkEscape, VkF5, VkF6, VkF7, VkF8};
    if (control == TControl::NormalSpeed) {
        if (down && S->Pacing.SpeedFactor != 1.0) SetSpeed(1.0, S->Now);
        return;
    }
    if (down)
        S->Latch.Press(Keys[size_t(control)]);
    else
        S->Latch.Release(Keys[size_t(control)]);
}

void TSession::SetSoundFollowsSpeed(bool on) {
    S->FollowSpeed = on;
    if (!on) {
        S->Synth.Gain = 1.0;
        SetSynthRate(S->Synth, EmulatedClockRate);
    }
}

void TSession::SetSoundTrim(double fillError) { S->SoundTrim = fillError; }

bool TSession::SetRegister(TRegister r, uint16_t value) {
    TCpuState c = S->M.Cpu;
    uint8_t low = uint8_t(value);
    switch (r) {
    case TRegister::A: c.A = low; break;
    case TRegister::F: UnpackFlags(c, low); break;
    case TRegister::B: c.B = low; break;
    case TRegister::C: c.C = low; break;
    case TRegister::D: c.D = low; break;
    case TRegister::E: c.E = low; break;
    case TRegister::H: c.H = low; break;
    case TRegister::L: c.L = low; break;
    case TRegister::SP: c.SP = value; break;
    case TRegister::PC: c.PC = value; break;
    case TRegister::INTE: c.INTE = low != 0; break;
    }
    if (std::memcmp(&c, &S->M.Cpu, sizeof c) == 0) return false;
    TMachine& m = Edit();
    m.Cpu = c;
    if (r == TRegister::PC) m.TrapServed = false;
    return true;
}

bool TSession::PokeMemory(uint16_t address, uint8_t value) {
    if (S->M.Ram[address] == value) return false;
    Edit().Ram[address] = value;
    return true;
}

void TSession::SetCheats(std::vector<THeldByte> cheats) { S->Cheats = std::move(cheats); }

const TPacing& TSession::Pacing() const { return S->Pacing; }

bool TSession::DiagnosticsShown() const { return S->Pacing.DiagnosticsVisible; }
void TSession::ShowDiagnostics(bool shown) { S->Pacing.DiagnosticsVisible = shown; }

TDebugger& TSession::Debugger() { return S->Debugger; }
void TSession::DebuggerChanged() { S->AttachDebugger(); }
TSymbols& TSession::Symbols() { return S->Symbols; }

void TSession::Continue(int64_t nowNs) { SetPaused(false, nowNs); }

const TMachine& TSession::Machine() const { return S->M; }

TMachine& TSession::Edit() {
    TState& s = *S;
    s.InPast = false;
    s.Edited = true; // the history begins afresh once the edit is done
    return s.M;
}

// Time travel.

void TSession::SetRewinding(bool on, int64_t nowNs) {
    TState& s = *S;
    if (on == s.Rewinding) return;
    if (on) {
        s.LeavePast(nowNs);
        s.Player.Cancel(s.Latch);
        s.Rewinding = true;
        s.RewindTick = s.RewindFrom = s.LogTick;
        s.OldestNoted = false;
        s.RewoundTo.reset();
        return;
    }
    s.Rewinding = false;
    s.ShowScratch = false;
    s.Now = nowNs;
    RestartPacing(s.Pacing, nowNs);
    s.Pacing.CutTarget = 0; // a rewind ends at a tick's start
    if (s.RewoundTo) {
        s.TakeScratch(*s.RewoundTo, true);
        const TInputEvent& start = s.History.At(s.RewoundTo->Next);
        s.RewoundOrigin = {start.OriginNs, start.OriginCycles};
        s.History.TruncateAt(*s.RewoundTo);
        s.LogTick = s.RewindTick;
        s.RewoundTo.reset();
        s.Wait = TSessionWait::None;
        s.Player.Cancel(s.Latch);
    }
    s.RestartSound();
}

bool TSession::Rewinding() const { return S->Rewinding; }

void TSession::StartRecording(int64_t nowNs) {
    TState& s = *S;
    s.LeavePast(nowNs);
    s.Movie = std::make_unique<TMovieWriter>(SaveSnapshot(nowNs));
    s.MovieStartTick = s.LogTick;
    s.MovieFullNoted = false;
    s.History.Tap = s.Movie.get();
    s.Note(TNoteKind::RecordingStarted);
}

bool TSession::Recording() const { return S->Movie != nullptr; }

std::vector<uint8_t> TSession::StopRecording() {
    TState& s = *S;
    if (!s.Movie) return {};
    s.Movie->Flush();
    if (!s.Movie->Full()) {
        TCoreState core;
        CaptureCore(s.M, s.Pacing.Cycles, 0, core);
        s.Movie->Checkpoint(s.LogTick - s.MovieStartTick, CoreChecksum(core));
    }
    s.History.Tap = nullptr;
    std::vector<uint8_t> bytes = s.Movie->Finish();
    s.Movie.reset();
    s.Note(TNoteKind::RecordingStopped);
    return bytes;
}

bool TSession::StartReplay(std::span<const uint8_t> movie, int64_t nowNs, std::string& error) {
    TState& s = *S;
    auto parsed = std::make_unique<TMovieData>();
    if (!parsed->Parse(movie, error)) return false;
    std::vector<uint8_t> start(parsed->Start().begin(), parsed->Start().end());
    if (!LoadSnapshot(start, nowNs, error)) return false;
    s.Replay = std::move(parsed);
    s.ReplayCheckpointRead = s.Replay->NextCheckpoint(s.ReplayCheckpointTick, s.ReplayCheckpointCrc);
    return true;
}

bool TSession::Replaying() const { return S->Replay != nullptr; }

void TSession::StopReplay(int64_t nowNs) {
    TState& s = *S;
    if (!s.Replay) return;
    s.Replay.reset(); // the pacing goes on as the movie left it
    (void)nowNs;
}

// One recorded tick played on the live machine: its events up to its end, logged again as they apply.
// It runs at most what one tick can (MaxTickCycles): an event further on is refused before it runs.
bool TSession::TState::ReplayTick(TSession& owner) {
    TMovieData& movie = *Replay;
    const uint64_t startTick = movie.FirstTick();
    auto diverged = [&](uint64_t tick) {
        Note(TNoteKind::ReplayDiverged, double(tick - startTick));
        owner.StopReplay(Now);
        return false;
    };
    TReplayCursor c;
    c.M = &M;
    c.Cycles = Pacing.Cycles;
    bool ran = false;
    uint64_t budget = MaxTickCycles;
    TInputEvent e;
    while (movie.NextEvent(e)) {
        if (e.Cycles < Pacing.Cycles || e.Cycles - Pacing.Cycles > budget) return diverged(e.Tick);
        budget -= e.Cycles - Pacing.Cycles;
        c.Cycles = Pacing.Cycles;
        bool ok = RunToCycles(c, e.Cycles);
        Pacing.Cycles = c.Cycles;
        if (!ok) return diverged(e.Tick);
        switch (e.Kind) {
        case TInputKind::TickStart:
            History.TickStart(M, Pacing.Cycles, LogTick, e.Keys, 0, 0, e.Flag != 0);
            ran = true;
            break;
        case TInputKind::TickEnd:
            // The pacing ends the tick as it did in the run.
            Pacing.OriginNs = Now + e.OriginNs;
            Pacing.OriginCycles = e.OriginCycles;
            Pacing.SpeedFactor = e.Speed;
            History.TickEnd(M, Pacing.Cycles, LogTick, e.OriginNs, e.OriginCycles, e.Speed);
            break;
        case TInputKind::PowerOn: History.PowerOn(M, Pacing.Cycles, LogTick); break;
        default: Log(e.Kind, e.Flag, e.Blob ? std::span<const uint8_t>(*e.Blob) : std::span<const uint8_t>{});
        }
        PlayEvent(c, e);
        Pacing.Cycles = c.Cycles;
        if (e.Kind == TInputKind::PowerOn) RestartSound();
        if (e.Kind == TInputKind::TickStart && !e.Flag) FrameDrawn = true;
        if (e.Kind == TInputKind::TickEnd) {
            ++LogTick;
            Checkpoint(); // a movie recorded from the replay keeps its checkpoints too
            // The checkpoints come in the order of their ticks: those of this tick's end are checked.
            const uint64_t at = e.Tick + 1 - startTick;
            while (ReplayCheckpointRead && ReplayCheckpointTick <= at) {
                if (ReplayCheckpointTick == at) {
                    TCoreState core;
                    CaptureCore(M, Pacing.Cycles, 0, core);
                    if (CoreChecksum(core) != ReplayCheckpointCrc) return diverged(e.Tick);
                }
                ReplayCheckpointRead = movie.NextCheckpoint(ReplayCheckpointTick, ReplayCheckpointCrc);
            }
            break; // what comes between two ticks is applied before the next
        }
    }
    if (SoundOn) {
        SynthAdvance(Synth, Pacing.Cycles);
        SynthFlush(Synth);
    }
    ++Ticks;
    if (movie.EventsLeft() == 0) {
        Note(TNoteKind::ReplayFinished);
        owner.StopReplay(Now);
    }
    return ran;
}

bool TSession::StepBack(uint64_t instructions, int64_t nowNs) {
    TState& s = *S;
    uint64_t now = InstructionSerial();
    if (instructions > now) return false;
    std::optional<TReplayCursor> c = s.History.SeekSerial(now - instructions, s.ScratchMachine());
    if (!c) return false;
    s.TakeScratch(*c, true);
    s.PastCursor = *c;
    s.PastCursor.M = &s.M;
    s.InPast = true;
    if (!Paused()) SetPaused(true, nowNs);
    return true;
}

bool TSession::StepForward(uint64_t instructions, int64_t nowNs) {
    TState& s = *S;
    if (!s.InPast) return false;
    // The end of the log is the moment the machine was taken back from.
    uint64_t end = s.History.End() > 0 ? s.History.At(s.History.End() - 1).Serial : 0;
    uint64_t target = std::min(InstructionSerial() + instructions, std::max(end, InstructionSerial()));
    std::optional<TReplayCursor> c = s.History.SeekSerial(target, s.ScratchMachine());
    if (!c) return false;
    s.TakeScratch(*c, true);
    s.PastCursor = *c;
    s.PastCursor.M = &s.M;
    (void)nowNs;
    return true;
}

bool TSession::RunBackToHit(int64_t nowNs) {
    TState& s = *S;
    std::optional<TPastHit> hit =
        s.History.LastHitBefore(InstructionSerial(), s.Debugger.Breakpoints, s.ScratchMachine());
    if (!hit) return false;
    if (!StepBack(InstructionSerial() - hit->Serial, nowNs)) return false;
    s.Debugger.Hit = hit->Hit;
    return true;
}

std::optional<TPastHit> TSession::LastWrite(uint16_t address) {
    TBreakpoint watch;
    watch.Kind = TBreakKind::Write;
    watch.First = watch.Last = address;
    return S->History.LastHitBefore(InstructionSerial(), {watch}, S->ScratchMachine());
}

uint64_t TSession::InstructionSerial() const {
    // After an edit the history begins afresh at the next tick, counting from the machine's own count.
    if (S->Edited) return S->M.InstructionCount;
    return S->InPast ? S->PastCursor.SerialBase + S->M.InstructionCount : S->History.Serial(S->M);
}

const THistory& TSession::History() const { return S->History; }

} // namespace qel
