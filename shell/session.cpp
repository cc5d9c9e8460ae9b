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
#include "shell/key_sequencer.h"
#include "shell/machine_sound.h"
#include "shell/pacing.h"
#include "shell/png_writer.h"
#include "shell/snapshot.h"
#include "shell/sound/synth.h"

#include <algorithm>
#include <cstdio>
#include <deque>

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
    if (rkp.size() < 4) {
        error = "not an RKP file: " + std::to_string(rkp.size()) + " bytes, shorter than its header";
        return false;
    }
    unsigned first = unsigned(rkp[0]) << 8 | rkp[1], last = unsigned(rkp[2]) << 8 | rkp[3];
    size_t data = last >= first ? size_t(last - first) + 1 : 0;
    size_t whole = 4 + data + 4;
    if (rkp.size() < whole) {
        error =
            "truncated RKP file: " + std::to_string(rkp.size()) + " of " + std::to_string(whole) + " bytes";
        return false;
    }
    return true;
}

std::string NoteText(const TNote& note) {
    char number[64] = "";
    switch (note.Kind) {
    case TNoteKind::Paused: return "Paused";
    case TNoteKind::Running: return "Running";
    case TNoteKind::Speed:
        std::snprintf(number, sizeof number, "Speed x%.3g", note.Number);
        if (note.Number2 < note.Number * 0.95) {
            std::string text = number;
            std::snprintf(number, sizeof number, " (reached x%.3g)", note.Number2);
            return text + number;
        }
        return number;
    case TNoteKind::TopSpeed: return "Already at the top speed";
    case TNoteKind::Reset: return "Hard reset";
    case TNoteKind::GameLoaded: return note.Text + " loaded";
    case TNoteKind::GameNotLoaded: return note.Text + " not loaded: " + note.Text2;
    case TNoteKind::TapeError: return note.Text2;
    case TNoteKind::TypingStarted:
        std::snprintf(number, sizeof number, "Typing %.0f keys", note.Number);
        if (note.Number2 > 0) {
            std::string text = number;
            std::snprintf(number, sizeof number, ", %.0f characters skipped (no key types them)",
                          note.Number2);
            return text + number;
        }
        return number;
    case TNoteKind::TypingCancelled: return "Typing cancelled";
    case TNoteKind::SnapshotSaved: return "Snapshot saved";
    case TNoteKind::SnapshotLoaded: return "Snapshot loaded";
    case TNoteKind::SnapshotRefused: return "Snapshot refused: " + note.Text2;
    }
    return {};
}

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

// The session's state, and the host of the pacing tick: keys from the latch, the tick's clock, the tape
// queue and the stops.
struct TSession::TState : TShellHost {
    explicit TState(TSession& owner) : Owner(owner), Sound(Synth, Pacing) {}

    TSession& Owner;
    TMachine M;
    TPacing Pacing;
    TKeyLatch Latch;
    TKeyPlayer Player;
    TSynth Synth;
    TTickSamples Tick;
    TMachineSound Sound;
    bool SoundOn = true;
    TDebugger Debugger;
    TSymbols Symbols;
    std::deque<TQueuedTape> Tapes;
    std::string GameName; // the game StartGame queued, until the trap takes it
    TTapeSave Save;
    TSessionWait Wait = TSessionWait::None;
    bool AskForTapes = true;
    bool Resumed = false; // a wait was answered: pacing starts afresh at the next tick
    std::vector<TNote> Notes;
    int64_t Now = 0;
    int64_t PausedAt = 0;
    uint64_t Ticks = 0;
    bool FrameDrawn = false;
    bool F8Down = false;
    bool InTick = false; // answers given now come from a hook within the tick: the run goes on

    void Note(TNoteKind kind, double number = 0, double number2 = 0, std::string text = {},
              std::string text2 = {}) {
        Notes.push_back({kind, number, number2, std::move(text), std::move(text2)});
    }

    // TShellHost.
    TVirtualKeys KeysDown() override { return Latch.Applied(); }
    int64_t PacingClockNs() override { return Now; }
    int64_t LoadClockNs() override { return BurstClockNs(); }
    int64_t BurstClockNs() override { return Owner.BurstClock ? Owner.BurstClock() : Now; }
    void SpeedChanged(double factor) override { Note(TNoteKind::Speed, factor, factor); }
    void BreakHit() override { Wait = TSessionWait::Break; }
    void FrameReady() override { FrameDrawn = true; }

    std::optional<std::string> ServeTapeStop(TMachine& m, TPacing&, TStopReason reason) override {
        if (reason == TStopReason::TapeSave) {
            TTapeSaveBlock block = qel::PendingTapeSave(m);
            Save = {block.First, block.Last, TapeSaveFile(m)};
            Wait = TSessionWait::TapeSave;
            if (Owner.TapeSaveRequested) {
                int64_t before = BurstClockNs();
                Owner.TapeSaveRequested(Save);
                ShiftOrigin(Pacing, BurstClockNs() - before); // the time the answer took is not caught up
            }
            return std::nullopt;
        }
        if (!Tapes.empty()) {
            TQueuedTape tape = std::move(Tapes.front());
            Tapes.pop_front();
            return LoadTape(tape);
        }
        if (!AskForTapes) {
            qel::CancelTapeLoad(m);
            return std::nullopt;
        }
        Wait = TSessionWait::TapeLoad;
        return std::nullopt;
    }

    // The tape's bytes to the machine; the bytes before a short end stay stored, the trap unanswered.
    std::optional<std::string> LoadTape(const TQueuedTape& tape) {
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
    S->AskForTapes = options.AskForTapes;
    S->Synth.Sink = &S->Tick;
    S->M.Listener = &S->Sound;
    S->RestartSound();
}

TSession::~TSession() = default;

TTickResult TSession::Tick(int64_t nowNs) {
    TState& s = *S;
    TTickResult result;
    s.Tick.Samples.clear();
    s.FrameDrawn = false;
    result.Wait = s.Wait;
    if (s.Wait != TSessionWait::None || s.Pacing.Paused) return result;
    s.Now = nowNs;
    if (s.Resumed) {
        // Nothing of the wait is caught up on, and the typing goes on where it stood.
        s.Player.Delay(std::max<int64_t>(0, nowNs - s.Now - TickNs));
        RestartPacing(s.Pacing, nowNs);
        s.Resumed = false;
    }
    s.Player.PlayUntil(s.Latch, nowNs);
    bool f8 = s.Latch.Tick()[VkF8];
    if (f8 && !s.F8Down && s.Pacing.SpeedFactor >= MaxSpeedFactor) s.Note(TNoteKind::TopSpeed);
    s.F8Down = f8;
    s.AttachDebugger();
    s.InTick = true;
    std::optional<std::string> error = RunTick(s.M, s.Pacing, s);
    s.InTick = false;
    if (error) s.Note(TNoteKind::TapeError, 0, 0, {}, *error);
    ++s.Ticks;
    if (s.SoundOn) {
        SynthAdvance(s.Synth, s.Pacing.Cycles);
        SynthFlush(s.Synth);
    } else {
        ResetSynth(s.Synth, s.Pacing.Cycles, s.Synth.Level);
    }
    result.FrameDrawn = s.FrameDrawn;
    result.Ran = true;
    result.Wait = s.Wait;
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

int TSession::TypeText(std::string_view text) {
    S->Player.Cancel(S->Latch);
    TTextCount count = S->Player.StartText(std::string(text), PastePace, S->Now);
    S->Note(TNoteKind::TypingStarted, double(count.Keys), double(count.Skipped));
    return int(std::min<size_t>(count.Skipped, size_t(INT32_MAX)));
}

bool TSession::TypeKeyScript(std::string_view script, int64_t originNs, std::string& error) {
    TKeyScript parsed;
    if (!ParseKeyScript(script, 0, parsed, error)) return false;
    PlayKeys(std::move(parsed.Keys), originNs);
    return true;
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
    if (s.Wait == TSessionWait::TapeLoad || s.Wait == TSessionWait::TapeSave) {
        if (s.Wait == TSessionWait::TapeSave) qel::FinishTapeSave(s.M, false);
        s.Wait = TSessionWait::None;
        s.Resumed = true;
    }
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
    s.Resumed = true;
    return true;
}

void TSession::CancelTapeLoad() {
    if (S->Wait != TSessionWait::TapeLoad) return;
    qel::CancelTapeLoad(S->M);
    S->Wait = TSessionWait::None;
    S->Resumed = true;
}

const TTapeSave& TSession::PendingTapeSave() const { return S->Save; }

void TSession::FinishTapeSave(bool saved) {
    if (S->Wait != TSessionWait::TapeSave) return;
    qel::FinishTapeSave(S->M, saved);
    S->Wait = TSessionWait::None;
    S->Resumed = !S->InTick;
}

TSessionWait TSession::Waiting() const { return S->Wait; }

void TSession::HardReset(int64_t nowNs) {
    TState& s = *S;
    s.Player.Cancel(s.Latch);
    s.GameName.clear();
    PowerOn(s.M, s.Pacing, nowNs);
    s.Pacing.Paused = false;
    s.Wait = TSessionWait::None;
    s.Resumed = false;
    s.Now = nowNs;
    s.RestartSound();
    s.Note(TNoteKind::Reset);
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
        s.Pacing.LastTickEnd = s.LoadClockNs();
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
    // The pacing origin goes into the file relative to now (see shell/snapshot.h).
    TPacing pacing = S->Pacing;
    ShiftOrigin(pacing, -nowNs);
    return EncodeSnapshot(S->M, pacing);
}

bool TSession::LoadSnapshot(std::span<const uint8_t> bytes, int64_t nowNs, std::string& error) {
    TState& s = *S;
    TPacing pacing = s.Pacing;
    if (!DecodeSnapshot(bytes, s.M, pacing, error)) {
        s.Note(TNoteKind::SnapshotRefused, 0, 0, {}, error);
        return false;
    }
    ShiftOrigin(pacing, nowNs);
    pacing.Paused = false;
    // The speed reached is measured afresh; the pacing target stays as saved.
    pacing.ReachedFactor = pacing.SpeedFactor;
    pacing.ReachedSinceNs = nowNs;
    pacing.ReachedSinceCycles = pacing.Cycles;
    pacing.LastTickEnd = nowNs;
    s.Pacing = pacing;
    s.Player.Cancel(s.Latch);
    s.GameName.clear();
    s.Wait = TSessionWait::None;
    s.Resumed = false;
    s.Now = nowNs;
    s.RestartSound();
    s.Note(TNoteKind::SnapshotLoaded);
    return true;
}

std::vector<uint8_t> TSession::ScreenshotPng() const { return EncodePng(S->M); }

std::string TSession::ScreenText() const { return qel::ScreenText(S->M); }

std::span<const uint8_t> TSession::Frame() const { return S->M.ScreenBitmap; }
std::span<const int16_t> TSession::Samples() const { return S->Tick.Samples; }

std::vector<TNote> TSession::TakeNotes() {
    std::vector<TNote> notes;
    notes.swap(S->Notes);
    return notes;
}

TSessionStats TSession::Stats() const {
    const TPacing& p = S->Pacing;
    return {S->Ticks, p.Cycles, p.LoadPercent, p.ReachedFactor, S->Sound.Beeps};
}

bool TSession::DiagnosticsShown() const { return S->Pacing.DiagnosticsVisible; }

TDebugger& TSession::Debugger() { return S->Debugger; }
TSymbols& TSession::Symbols() { return S->Symbols; }

void TSession::Continue(int64_t nowNs) { SetPaused(false, nowNs); }

const TMachine& TSession::Machine() const { return S->M; }
TMachine& TSession::Edit() { return S->M; }

} // namespace qel
