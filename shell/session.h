// SPDX-License-Identifier: MIT
// The session: the machine as a program runs it, written once for every host (the Qt window, the
// headless runner, the web page, the libretro core). It owns the machine, its pacing (speed, the 20 ms
// tick, the host-time bound, pause), the key latch with the one typing engine (typed text, key scripts,
// load-and-run), the tape's load queue, the synthesiser and its samples, the debugger with its symbols,
// snapshots, screenshots and the run figures. It reads and writes no file and shows nothing: a host hands
// it bytes and events, calls Tick every 20 ms of its clock, and takes out frames, samples, stops and notes.
//
// One tick (Tick(now)): the typing engine's due keys go into the latch, the latch gives the keys down for
// the tick, the control keys act (Esc, F5-F8), a frame is drawn, and the processor runs until its cycle
// count has caught up with the clock. A stop the host must answer (a tape to load with the queue empty, a
// block to save, a breakpoint) ends the tick; the session then waits for the answer and runs nothing.
#pragma once

#include "machine/machine.h"
#include "shell/frame.h"
#include "shell/input.h"
#include "shell/time_travel.h"
#include "shell/typing.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

struct TDebugger;
struct TPacing;
struct TSymbols;

// How a session starts. Empty images: the built-in monitor ROM and character set.
struct TSessionOptions {
    std::span<const uint8_t> Rom;
    std::span<const uint8_t> Font;
    double Speed = 1.0;
    bool Sound = true; // samples are made (48 000 Hz mono 16-bit, on the emulated time base)
    // A tape load with nothing queued waits for the host's answer; false: it is cancelled at once, as by
    // a user who chose no file (a host with a fixed list of tapes).
    bool AskForTapes = true;
    // The history for rewind and reverse debugging is kept (DefaultHistoryTicks); false: none is kept
    // (nothing to go back to), movies still record.
    bool History = true;
    // The samples' rate follows the speed factor (a live stream plays emulated time resampled to real
    // time; above MaxResampledSpeed it is silent). false: samples on the emulated time base, as a WAV.
    bool SoundFollowsSpeed = false;
};

// The host's controls, each mapped from the host's own keys (Esc and F5-F9 in the window): a held control
// acts at every tick while down, as the keys did; one pressed and released between two ticks acts once.
enum class TControl : uint8_t {
    RestartMonitor,  // Esc: the processor restarts the monitor (memory kept)
    ShowDiagnostics, // F5
    HideDiagnostics, // F6
    Slower,          // F7: the speed factor down a step
    Faster,          // F8: up a step
    NormalSpeed,     // F9: back to 1x
};

// The registers a debugger edits.
enum class TRegister : uint8_t { A, F, B, C, D, E, H, L, SP, PC, INTE };

// A byte held at a value at every tick (a frontend's cheat): input, not an edit.
struct THeldByte {
    uint16_t Address = 0;
    uint8_t Value = 0;
};

// A file for the tape queue: its bytes, its name for notes, and the host's error if reading it failed
// (the bytes read before the failure still go to the machine).
struct TQueuedTape {
    std::vector<uint8_t> Rkp;
    std::string Name;
    std::string ReadError;
};

// What the host must answer before the machine runs on.
enum class TSessionWait : uint8_t {
    None,
    TapeLoad, // the monitor reads a tape and none is queued: AnswerTapeLoad or CancelTapeLoad
    TapeSave, // the monitor writes a block: PendingTapeSave, then FinishTapeSave
    Break,    // the debugger stopped the machine (the session is paused; Debugger().Hit says why)
};

struct TTickResult {
    bool FrameDrawn = false; // Frame() holds a new picture
    bool Ran = false;        // the processor ran (not paused, not waiting)
    TSessionWait Wait = TSessionWait::None;
    // Ticks the host may let pass before it calls Tick again: the machine has waited in an idle loop,
    // shown and sounded nothing new and taken no keys for QuietTicksBeforeRest ticks, and the next blink
    // phase change is this many ticks after the next. A host that rests wakes at once for input; the next
    // Tick runs the ticks it let pass first, each at its own time (0: tick on time, as a host that never
    // rests always does).
    int RestTicks = 0;
    // When the next Tick is needed on the host's clock: the tick after this one, or later while the
    // machine rests (RestTicks). A host may sleep until then; input (a key, a command) wakes it at once.
    int64_t NextTickNs = 0;
};

constexpr int QuietTicksBeforeRest = 25; // half a second

// Something to tell the user, as data: its kind (the catalogue's stable id, shell/messages.h) and its
// arguments, so each host words it in its user's language from the one catalogue (NoteText).
enum class TNoteKind : uint8_t {
    Paused,
    Running,
    Speed,         // Number: the factor asked for; Number2: the factor reached
    TopSpeed,      // already at the top speed
    Reset,         // hard reset
    GameLoaded,    // Text: the game's name
    GameNotLoaded, // Text: the game's name; Text2: why
    TapeError,     // Text2: the message
    TypingStarted, // Number: keys to type; Number2: characters skipped
    TypingCancelled,
    SnapshotSaved,
    SnapshotLoaded,
    SnapshotRefused, // Text2: why
    Rewinding,       // Number: seconds back from where the rewind began
    RewindOldest,    // the rewind has reached the oldest moment kept
    ReplayFinished,
    ReplayDiverged, // Number: the movie's tick where the run no longer matched it
    RecordingStarted,
    RecordingStopped,
    RecordingLimit, // Number: the limit in MB; the movie keeps what came before it
};

struct TNote {
    TNoteKind Kind;
    double Number = 0, Number2 = 0;
    std::string Text, Text2;
};
// The note in English (shell/messages.h words it in every language).
std::string NoteText(const TNote& note);

// The block the monitor asks to save: its addresses and the RKP file's bytes.
struct TTapeSave {
    uint16_t First = 0, Last = 0;
    std::vector<uint8_t> Rkp;
};

// The run's figures for captions and benchmarks.
struct TSessionStats {
    uint64_t Ticks = 0;
    uint64_t Cycles = 0;        // 64-bit count since power-on
    double LoadPercent = 0;     // the ticks' share of host time over about the last second
    double ReachedFactor = 1.0; // the speed actually reached
    uint64_t Beeps = 0;
};

class TSession {
  public:
    explicit TSession(const TSessionOptions& options = {}, int64_t nowNs = 0);
    ~TSession();
    TSession(const TSession&) = delete;
    TSession& operator=(const TSession&) = delete;

    // One tick at the host's monotonic clock (a virtual-clock host passes k x TickNs and gets the same
    // run every time). burstClock, when set, bounds the processor's share of the tick in host time.
    TTickResult Tick(int64_t nowNs);
    std::function<int64_t()> BurstClock;

    // The host's controls (Esc, F5-F9); KeyDown of VkEscape and VkF5-VkF8 gives the same controls.
    void Control(TControl control, bool down);

    // Keys by the host's virtual-key code (shell/input.h), through the latch; by matrix position
    // (on-screen keyboards, pads); every key up (focus lost).
    void KeyDown(uint8_t hostKey);
    void KeyUp(uint8_t hostKey);
    void MatrixKey(int column, int row, bool down);
    void ReleaseAllKeys();
    // The keys the latch has put into the matrix for the last tick.
    const TVirtualKeys& KeysApplied() const;
    // Types text through the typing engine at the paste pace; returns the characters no key types.
    // Queueing costs time linear in the text and nothing per key until the key is due.
    int TypeText(std::string_view text);
    // A time line of keys (a parsed key script, shell/key_script.h), played from originNs of the host's
    // clock.
    void PlayKeys(std::vector<TTimedKey> keys, int64_t originNs);
    bool Typing() const;
    // No key event waits in the latch: every key typed has reached the matrix as typed.
    bool KeysSettled() const;
    void CancelTyping();

    // Load-and-run: checks the RKP, queues it for the monitor's next tape read and types the load and the
    // start. false and a message (nothing typed, nothing changed) for a file that is not a whole RKP.
    bool StartGame(std::span<const uint8_t> rkp, std::string_view name, std::string& error);
    // The tape: a file queued for the next read, and the answers to a TapeLoad or TapeSave wait.
    void QueueTape(std::vector<uint8_t> rkp, std::string name);
    void QueueTape(TQueuedTape tape);
    bool AnswerTapeLoad(std::span<const uint8_t> rkp, std::string& error);
    void CancelTapeLoad();
    const TTapeSave& PendingTapeSave() const;
    void FinishTapeSave(bool saved);
    TSessionWait Waiting() const;
    // Called at a tape-load stop with nothing queued, when set: a host that answers at once
    // (AnswerTapeLoad or CancelTapeLoad within the call, e.g. from a modal dialog) lets the tick run on;
    // a message returned (the file could not be read, or was cut short) ends the tick as a tape error,
    // and the next tick meets the trap again.
    std::function<std::string()> TapeLoadRequested;
    // Called at a tape-save stop when set: a host that answers at once (FinishTapeSave within the call)
    // lets the tick run on, as if the machine had never waited. A message returned (the file could not
    // be written) ends the tick as a tape error does.
    std::function<std::string(const TTapeSave&)> TapeSaveRequested;

    // Control.
    void HardReset(int64_t nowNs);
    // The processor's reset of start-up (memory kept) and pacing from now: a host that starts its clock
    // later than it made the session.
    void Start(int64_t nowNs);
    // Pacing starts afresh from now: nothing of the time since the last tick is caught up on (a host
    // whose ticks stopped for a while, e.g. while minimised).
    void RestartClock(int64_t nowNs);
    void SetPaused(bool paused, int64_t nowNs);
    bool Paused() const;
    void SetSpeed(double factor, int64_t nowNs);
    double Speed() const;
    void SetSound(bool on);
    // The samples' rate in emulated cycles per output second (default: the emulated clock, whatever the
    // speed) and their gain: a live stream follows the speed factor and its device's clock.
    void SetSoundRate(int64_t cyclesPerSecond, double gain);
    // The samples' rate follows the speed (TSessionOptions::SoundFollowsSpeed), trimmed by a live
    // stream's fill error (shell/sound/stream.h StreamRate): the one rule every live host plays by.
    void SetSoundFollowsSpeed(bool on);
    void SetSoundTrim(double fillError);

    // Snapshots (the file format of shell/snapshot.h) and pictures.
    std::vector<uint8_t> SaveSnapshot(int64_t nowNs) const;
    bool LoadSnapshot(std::span<const uint8_t> bytes, int64_t nowNs, std::string& error);
    std::vector<uint8_t> ScreenshotPng() const;
    std::string ScreenText() const; // 30 lines of 78 characters, trailing spaces trimmed

    // Results of the last tick: the picture (24-bit blue-green-red rows of ScreenStride bytes), its
    // samples (taken: the next tick starts a new batch), the notes since the last call.
    std::span<const uint8_t> Frame() const;
    // The picture shown (a rewind's moment while rewinding) into the host's own format and buffer: only
    // the band of scan lines changed since the buffer was last brought up to date is converted, nothing
    // when the picture is unchanged (shell/frame.h).
    TFrameTake TakeFrame(TFrameBuffer& buffer) const;
    // An upper bound of SaveSnapshot's size as the session stands (a frontend's state buffer).
    size_t StateSize() const;
    std::span<const int16_t> Samples() const;
    std::vector<TNote> TakeNotes();
    TSessionStats Stats() const;
    const TPacing& Pacing() const;
    // The diagnostic display (F5 shows it, F6 hides it): the last key code and the key matrix.
    bool DiagnosticsShown() const;
    void ShowDiagnostics(bool shown); // a host's own choice, as F5 or F6 would make it

    // The debugger: breakpoints, watchpoints and steps act on the next tick; Continue resumes.
    TDebugger& Debugger();
    // The breakpoints or the step changed: the machine runs through the debugger's loop from now on only
    // while they need it (also checked at every tick).
    void DebuggerChanged();
    TSymbols& Symbols();
    void Continue(int64_t nowNs);

    // Time travel (shell/time_travel.h). While rewinding, each tick shows the tick before the one shown
    // (the picture runs backwards at 1x) down to the oldest moment kept; ending the rewind plays on live
    // from the moment shown, and what came after it is forgotten.
    void SetRewinding(bool on, int64_t nowNs);
    bool Rewinding() const;
    // Movies: the input from now on, with the state it starts from; replay runs a movie's ticks one a
    // tick (the host's keys are not applied meanwhile) and checks its checkpoints.
    void StartRecording(int64_t nowNs);
    bool Recording() const;
    std::vector<uint8_t> StopRecording();
    bool StartReplay(std::span<const uint8_t> movie, int64_t nowNs, std::string& error);
    bool Replaying() const;
    void StopReplay(int64_t nowNs);
    // Reverse debugging: the session pauses at the moment reached (false: not kept). Going forward again
    // replays the inputs that came after it; running on forgets them.
    bool StepBack(uint64_t instructions, int64_t nowNs);
    bool StepForward(uint64_t instructions, int64_t nowNs);
    bool RunBackToHit(int64_t nowNs);
    // The last instruction that wrote the byte at this address before now (its registers as it began).
    std::optional<TPastHit> LastWrite(uint16_t address);
    uint64_t InstructionSerial() const; // instructions retired since the history began
    const THistory& History() const;

    // The machine, for views; Edit for the debugger's register and memory fields (an edit starts the
    // history afresh: the past no longer leads to the present).
    const TMachine& Machine() const;
    TMachine& Edit();
    // Changes made by hand (the debugger's fields): only a real change starts the history afresh.
    // Returns whether the machine changed. A new PC leaves the tape traps unanswered.
    bool SetRegister(TRegister r, uint16_t value);
    bool PokeMemory(uint16_t address, uint8_t value);
    // Bytes held at their values at the start of every tick, as input (the history goes on).
    void SetCheats(std::vector<THeldByte> cheats);

  private:
    struct TState;
    std::unique_ptr<TState> S;
    TTickResult TickAt(int64_t nowNs);
    TTickResult RunOneTick(int64_t nowNs, bool late);
};

// Screen memory at VideoStart as ScreenRows lines of ScreenColumns characters: 0x20-0x7E as they are,
// every other code a space, trailing spaces trimmed, each line ending in a newline.
std::string ScreenText(const TMachine& m);

// The monitor line that runs a game (a key script): load the block from the queued file, then start it
// at its first address (read from the RKP header). Empty when the file is too short to have a header.
std::string LoadAndRunScript(std::span<const uint8_t> rkp);

// Whether the bytes are a whole RKP file (header, data, checksum); false and the reason when not.
bool CheckRkp(std::span<const uint8_t> rkp, std::string& error);

} // namespace qel
