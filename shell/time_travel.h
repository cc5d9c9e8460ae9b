// SPDX-License-Identifier: MIT
// Time travel: the machine's future is a function of its state and the inputs the session applies to it,
// so a log of those inputs plus a ring of kept states lets the session go back to any moment of the
// recent past (rewind, reverse debugging) and a log written to a file replays a run exactly (movies).
//
// The log is a stream of events, each stamped with the session's tick, the serial number of the
// instruction it came before (instructions retired since the history began, across power-ons) and the
// 64-bit cycle count of the pacing. A tick is a TickStart (the keys polled into the matrix, Esc, a frame
// drawn) and a TickEnd (where its run stopped); tape answers, restarts and power-ons come between. Replay
// runs the processor from a kept state exactly to each event's cycle count and applies it there, so the
// speed factor and the host's clock play no part. Every KeyframeTicks ticks the state is kept, XORed
// against an anchor state and run-length coded (a second of a game changes few bytes).
#pragma once

#include "machine/debug.h"
#include "machine/machine.h"
#include "machine/run.h"
#include "shell/input.h"
#include "shell/pacing.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qel {

constexpr uint64_t KeyframeTicks = 50;          // a kept state every second
constexpr uint64_t DefaultHistoryTicks = 30000; // ten minutes of rewind

enum class TInputKind : uint8_t {
    TickStart,  // Keys: the keys of the tick, polled into the matrix; Esc acts; a frame is drawn. Flag 1:
                // the tick goes on with one a break cut short (TPacing::CutTarget): none of that
    TickEnd,    // the tick's run stopped here
    TapeBlock,  // Blob: the bytes handed to the tape-load trap
    TapeCancel, // the tape load was cancelled
    TapeSave,   // the tape-save trap was answered; Flag: saved
    Restart,    // PC to the reset address, the trap unanswered (load-and-run restarts the monitor)
    PowerOn,    // hard reset
};

struct TInputEvent {
    TInputKind Kind = TInputKind::TickStart;
    uint8_t Flag = 0;
    uint64_t Tick = 0;
    uint64_t Serial = 0; // instructions retired since the history began
    uint64_t Cycles = 0; // the pacing's 64-bit cycle count
    TVirtualKeys Keys;   // TickStart
    // TickStart and TickEnd: the pacing as it stood (OriginNs relative to the tick's clock), so a run taken
    // back to a tick goes on with the same cycle targets and a replay ends with the same pacing.
    int64_t OriginNs = 0;
    uint64_t OriginCycles = 0;
    double Speed = 1.0;
    std::shared_ptr<const std::vector<uint8_t>> Blob; // TapeBlock
};

// The part of the machine that running changes, with the pacing's cycle count and the serial base, as kept
// in the ring: the snapshot's running fields (shell/snapshot.h: its one list of the state), then the
// serial base, as bytes.
struct TCoreState {
    std::vector<uint8_t> Bytes;
    uint64_t Cycles() const;
    uint64_t SerialBase() const; // Serial = SerialBase + InstructionCount
};

void CaptureCore(const TMachine& m, uint64_t cycles, uint64_t serialBase, TCoreState& core);
void RestoreCore(const TCoreState& core, TMachine& m);
// Whether two machines are in the same state (the images and the frame left out).
bool SameCore(const TCoreState& a, const TCoreState& b);
// CRC-32 of the state, for a movie's checkpoints.
uint32_t CoreChecksum(const TCoreState& core);

// A machine being replayed: the scratch machine, its cycle count and serial base, the keys polled last.
struct TReplayCursor {
    TMachine* M = nullptr;
    uint64_t Cycles = 0;
    uint64_t SerialBase = 0;
    uint64_t Tick = 0;
    size_t Next = 0; // the log index of the next event to apply
    uint64_t Serial() const { return SerialBase + M->InstructionCount; }
};

// Where a debugger stop was met on the way (reverse debugging).
struct TPastHit {
    uint64_t Serial = 0;
    uint64_t Tick = 0;
    TBreakHit Hit;
    TCpuState Before; // the registers before the instruction that met it ran
};

// Runs to the event's place and applies it. false: the run did not meet it where it was logged.
bool PlayEvent(TReplayCursor& cursor, const TInputEvent& event);

class TMovieWriter;

class THistory {
  public:
    // keepTicks 0: nothing is kept and nothing can be gone back to; the events still reach Tap (movies).
    explicit THistory(uint64_t keepTicks = DefaultHistoryTicks) : KeepTicks(keepTicks) {}

    // A new history from this state: everything kept is dropped.
    void Begin(const TMachine& m, uint64_t cycles, uint64_t tick);
    // Recording, in the order the session applies them.
    void TickStart(const TMachine& m, uint64_t cycles, uint64_t tick, const TVirtualKeys& keys,
                   int64_t originNs = 0, uint64_t originCycles = 0, bool continues = false);
    void TickEnd(const TMachine& m, uint64_t cycles, uint64_t tick, int64_t originNs = 0,
                 uint64_t originCycles = 0, double speed = 1.0);
    void Input(TInputKind kind, const TMachine& m, uint64_t cycles, uint64_t tick, uint8_t flag = 0,
               std::span<const uint8_t> blob = {});
    // Before a power-on: the serial number goes on counting from here.
    void PowerOn(const TMachine& m, uint64_t cycles, uint64_t tick);

    uint64_t Serial(const TMachine& m) const { return SerialBase + m.InstructionCount; }
    bool Empty() const { return Keyframes.empty(); }
    uint64_t OldestTick() const; // the oldest tick whose start can be gone back to
    uint64_t OldestSerial() const;
    size_t Bytes() const; // memory held by the log and the kept states

    // The state just before the start of the tick (the end of the one before), into scratch (which has
    // the live machine's images); nullopt when the tick is not kept.
    std::optional<TReplayCursor> SeekTick(uint64_t tick, TMachine& scratch) const;
    // The state when `serial` instructions had been retired (0 <= serial <= the live serial).
    std::optional<TReplayCursor> SeekSerial(uint64_t serial, TMachine& scratch) const;
    // The last stop of these breakpoints (watchpoints included) met before `serial`, searched back
    // through the kept states a second at a time.
    std::optional<TPastHit> LastHitBefore(uint64_t serial, const std::vector<TBreakpoint>& breakpoints,
                                          TMachine& scratch) const;

    // Drops what came after this cursor's position (rewinding ends there and the run goes on live).
    void TruncateAt(const TReplayCursor& cursor);

    // Applies the next logged event to a cursor (PlayEvent).
    bool Step(TReplayCursor& cursor) const { return PlayEvent(cursor, At(cursor.Next++)); }
    // Every event pushed from now on also goes to this recorder (a movie being recorded); null: none.
    TMovieWriter* Tap = nullptr;
    size_t End() const { return First + Events.size(); }
    const TInputEvent& At(size_t index) const { return Events[index - First]; }

  private:
    struct TKeyframe {
        size_t Event = 0; // the log index of the TickStart it comes before
        uint64_t Tick = 0, Serial = 0;
        std::shared_ptr<const TCoreState> Anchor;
        std::vector<uint8_t> Delta; // the state XOR the anchor, run-length coded
    };

    void Push(TInputEvent event);
    TInputEvent Stamped(TInputKind kind, const TMachine& m, uint64_t cycles, uint64_t tick) const;
    void Keep(const TMachine& m, uint64_t cycles, uint64_t tick);
    void DropOld();
    void Restore(const TKeyframe& k, TReplayCursor& cursor) const;
    std::optional<TReplayCursor> FromKeyframeBefore(size_t event, uint64_t serial, TMachine& scratch) const;

    uint64_t KeepTicks;
    std::deque<TInputEvent> Events;
    size_t First = 0; // the log index of Events.front()
    std::deque<TKeyframe> Keyframes;
    std::shared_ptr<const TCoreState> CurrentAnchor;
    uint64_t SerialBase = 0;
    uint64_t LastKeyTick = 0;
    bool Begun = false; // events are logged from Begin or the first tick on
    size_t DeltaBytes = 0, BlobBytes = 0;
};

// Runs the cursor's machine to exactly this cycle count (an instruction boundary of the same run).
// false: a stop came first (a trap or a breakpoint: `stop` says which) - the cursor stands there.
bool RunToCycles(TReplayCursor& cursor, uint64_t target, TStopReason* stop = nullptr);
// Runs instruction by instruction batches to exactly this serial number, not past `limitCycles`.
bool RunToSerial(TReplayCursor& cursor, uint64_t serial, uint64_t limitCycles);

// Movies: a run's input as a small file. Its start (a snapshot), the events, checkpoints (a checksum of
// the state every KeyframeTicks ticks and at the end) and a CRC-32 of the whole.
//
// A movie is untrusted input: it is checked whole before anything of it runs, and what it asks of the
// replay is bounded by its length. Its events come in ticks (a TickStart, the tape answers met in the
// tick, a TickEnd; between two ticks the host's answers, restarts and power-ons), numbered one after
// the other; a tape block is at most a tape file (MaxTapeFileSize); a tick's events are at most
// MaxTickEvents, their cycle counts never go back (but to 0 after
// a power-on) and within a tick they move at most MaxTickCycles, what one tick runs at the top speed.
// The checkpoints come in order, one at least at the end of every KeyframeTicks-th tick. The recorder
// keeps the same rules and the same size limit, so what it writes always replays.
constexpr size_t MaxMovieFileSize = 128u << 20;
constexpr uint64_t MaxTickCycles = uint64_t(MaxBurstSeconds * ClockRate * MaxSpeedFactor) + (1u << 20);
constexpr size_t MaxTickEvents = 64;
constexpr int64_t MaxMovieOriginNs = int64_t(1) << 58; // the pacing origin, from the tick's clock

struct TMovie {
    std::vector<uint8_t> Start; // the snapshot the run starts from (shell/snapshot.h)
    std::vector<TInputEvent> Events;
    std::vector<std::pair<uint64_t, uint32_t>> Checkpoints; // tick, CoreChecksum at its end
};
// Reads a movie file whole (util/file_read.h: a regular file of at most MaxMovieFileSize bytes).
bool ReadMovieFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);
// The file of these parts as they are: nothing is checked (tests make bad movies with it).
std::vector<uint8_t> EncodeMovie(const TMovie& movie);
// All or nothing: false and a message for a file that is truncated, corrupt or of another version.
bool DecodeMovie(std::span<const uint8_t> bytes, TMovie& movie, std::string& error);

// The movie as the recorder writes it under this limit: its events and, at the end of each tick, the
// checkpoints of that tick (a movie cut short at a limit, or rewritten whole).
std::vector<uint8_t> RecordMovie(const TMovie& movie, size_t limit);

// The rules a movie's events keep, followed event by event (by the reader and by the recorder).
struct TMovieRules {
    bool Begun = false, InTick = false;
    uint64_t Tick = 0;       // the tick every event is stamped with until the next TickEnd
    size_t TickEvents = 0;   // events since the last TickEnd
    uint64_t TickCycles = 0; // cycles run since the last TickEnd
    uint64_t Cycles = 0;     // where the last event stood (0 after a power-on)
    // Null when the event may come next (and the rules move past it), else what is wrong with it.
    const char* Take(const TInputEvent& e);
};

// The delta coding of consecutive events.
struct TMovieCoding {
    TInputEvent Last;
    TVirtualKeys Keys;
    int64_t OriginNs = 0;
    double Speed = 1.0;
};

// A checked movie held as its file's bytes, its events read one at a time: the memory a replay takes is
// the file's size, however many events it holds.
class TMovieData {
  public:
    // Checks the whole file; false and a message, and nothing kept, when it is bad.
    bool Parse(std::span<const uint8_t> bytes, std::string& error);
    std::span<const uint8_t> Start() const { return Span(StartAt, StartSize); }
    uint64_t EventCount() const { return Events; }
    uint64_t EventsLeft() const { return Events - EventsRead; }
    uint64_t FirstTick() const { return First; }
    uint64_t CheckpointCount() const { return Checkpoints; }

    // Reads the movie's events in order, then its checkpoints (both from the start again after Rewind).
    void Rewind();
    bool NextEvent(TInputEvent& e);
    bool NextCheckpoint(uint64_t& tick, uint32_t& crc);

  private:
    std::span<const uint8_t> Span(size_t at, size_t size) const { return {Bytes.data() + at, size}; }
    std::vector<uint8_t> Bytes;
    size_t StartAt = 0, StartSize = 0, EventsAt = 0, CheckpointsAt = 0, Body = 0;
    uint64_t Events = 0, Checkpoints = 0, First = 0;
    size_t EventAt = 0, CheckpointAt = 0;
    uint64_t EventsRead = 0, CheckpointsRead = 0;
    TMovieCoding Coding;
};

// The recorder: the movie's file built as the events come, a tick at a time, never past
// MaxMovieFileSize nor against the rules. At the limit it is Full: the events of the tick that did not
// fit and all after it are left out, and Finish gives the file as it stood at the last whole tick.
class TMovieWriter {
  public:
    explicit TMovieWriter(std::span<const uint8_t> start, size_t limit = MaxMovieFileSize);
    void Add(const TInputEvent& e);
    void Checkpoint(uint64_t tick, uint32_t crc);
    bool Full() const { return IsFull; }
    size_t Size() const { return Bytes.size() + Pending.size(); }
    // The file: the ticks taken whole, and the events after the last one when they fit. The final
    // checkpoint is added (when not Full) before this.
    std::vector<uint8_t> Finish();
    // Takes in the events after the last tick, if they fit (before a final checkpoint).
    void Flush();

  private:
    size_t Reserve() const;
    void Commit();
    std::vector<uint8_t> Bytes, Pending;
    size_t Limit;
    size_t CountAt = 0;
    uint64_t Events = 0, PendingEvents = 0;
    std::vector<std::pair<uint64_t, uint32_t>> Checkpoints;
    TMovieRules Rules;
    TMovieCoding Coding;
    bool IsFull = false;
};

} // namespace qel
