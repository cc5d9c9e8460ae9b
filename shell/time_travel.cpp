// SPDX-License-Identifier: MIT
#include "shell/time_travel.h"

#include "machine/renderer.h"
#include "machine/run.h"
#include "machine/tape.h"
#include "shell/pacing.h"
#include "shell/snapshot.h"
#include "util/crc32.h"
#include "util/file_read.h"

#include <algorithm>
#include <cstring>

namespace qel {

namespace {

// Reads eight bytes, least significant first, whatever the host's byte order or the pointer's
// alignment. The caller must know that eight bytes are there.
uint64_t GetU64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t(p[i]) << (8 * i);
    return v;
}

// Seven bits go out per byte, the low ones first, with the top bit set on every byte but the last.
// 300 becomes AC 02; 0 still takes one byte, and a full 64-bit value takes ten.
void PutVarint(std::vector<uint8_t>& out, uint64_t v) {
    while (v >= 0x80) {
        out.push_back(uint8_t(v | 0x80));
        v >>= 7;
    }
    out.push_back(uint8_t(v));
}

// Reads a varint; false past the end or for more than 64 bits.
bool GetVarint(std::span<const uint8_t> in, size_t& at, uint64_t& v) {
    // On failure `at` has already moved and v holds a partial value, so callers give up rather
    // than carry on. Groups of zero padding are accepted, which lets TMovieWriter store its event
    // count in a fixed ten bytes.
    v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (at >= in.size()) return false;
        uint8_t b = in[at++];
        v |= uint64_t(b & 0x7F) << shift;
        if (!(b & 0x80)) return true;
    }
    return false;
}

// a XOR b, coded as runs: (zero bytes, literal bytes, the literals) until the end.
std::vector<uint8_t> EncodeDelta(const uint8_t* a, const uint8_t* b, size_t size) {
    // Example over 8 bytes that differ at 2 and 4: two equal bytes, then a literal run from 2 to 4
    // that swallows the equal byte 3, then three equal bytes to the end. The output is 2, 3, three
    // XOR bytes (the middle one 0), then 3, 0.
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < size) {
        size_t zeros = i;
        while (zeros < size && a[zeros] == b[zeros]) ++zeros;
        size_t literal = zeros;
        // A literal run ends at four equal bytes in a row (shorter zero runs cost more than they save).
        while (literal < size) {
            size_t same = 0;
            while (literal + same < size && same < 4 && a[literal + same] == b[literal + same]) ++same;
            if (same == 4 || literal + same == size) break;
            // Takes the short equal run and the differing byte behind it into the literal run.
            literal += same + 1;
        }
        literal = std::min(literal, size);
        PutVarint(out, zeros - i);
        PutVarint(out, literal - zeros);
        for (size_t k = zeros; k < literal; ++k) out.push_back(uint8_t(a[k] ^ b[k]));
        i = literal;
    }
    return out;
}

// Rebuilds the state EncodeDelta was given. XOR works both ways, so it does not matter which
// argument was the anchor there. The anchor and `out` must both hold `size` bytes and must not
// overlap.
void DecodeDelta(std::span<const uint8_t> delta, const uint8_t* anchor, uint8_t* out, size_t size) {
    // Starting from the anchor means a run of equal bytes needs no work but a step forward; if the
    // delta ends early, the rest stays as in the anchor.
    std::memcpy(out, anchor, size);
    size_t at = 0, i = 0;
    uint64_t zeros = 0, literal = 0;
    while (i < size && GetVarint(delta, at, zeros) && GetVarint(delta, at, literal)) {
        i += size_t(zeros);
        for (uint64_t k = 0; k < literal && i < size && at < delta.size(); ++k) out[i++] ^= delta[at++];
    }
}

// Does to the machine what the input did when it was recorded. The machine must already stand at
// the event's cycle count, and c.Next is left for the caller to advance.
void ApplyEvent(TReplayCursor& c, const TInputEvent& e) {
    TMachine& m = *c.M;
    switch (e.Kind) {
    case TInputKind::TickStart:
        c.Tick = e.Tick;
        // The first start of this tick has already polled the keyboard and drawn the screen; doing
        // it again would make the replay differ from the recorded run.
        if (e.Flag) break; // a tick going on with one a break cut short
        PollKeyboard(m.Keyboard, e.Keys);
        if (e.Keys[VkEscape]) {
            m.Cpu.PC = ResetAddress;
            m.TrapServed = false;
        }
        RenderScreen(m);
        c.Tick = e.Tick;
        break;
    case TInputKind::TickEnd: break;
    // The blob must not be null: THistory::Input and DecodeEvent both attach one to each tape
    // block, even an empty one.
    case TInputKind::TapeBlock: LoadTapeBlock(m, *e.Blob); break;
    case TInputKind::TapeCancel: CancelTapeLoad(m); break;
    case TInputKind::TapeSave: FinishTapeSave(m, e.Flag != 0); break;
    case TInputKind::Restart:
        m.Cpu.PC = ResetAddress;
        m.TrapServed = false;
        break;
    case TInputKind::PowerOn: {
        // The instruction count is about to go back to 0, so it is first added to the base. Taken
        // after the reset, the count would be lost and serials would start over.
        c.SerialBase += m.InstructionCount;
        // PowerOn wants a pacing, but a replay keeps its cycle count in the cursor, so this one is
        // thrown away.
        TPacing pacing;
        PowerOn(m, pacing, 0);
        m.InstructionCount = 0;
        c.Cycles = 0;
        break;
    }
    }
}

} // namespace

// The serial base follows the running state; the cycle count is the state's last field before it.
uint64_t TCoreState::SerialBase() const {
    // A state with nothing captured in it gives 0 instead of a read in front of the buffer.
    return Bytes.size() >= 8 ? GetU64(Bytes.data() + Bytes.size() - 8) : 0;
}

// Decodes the whole running state into a temporary machine to get at one number, so it is costly
// to call in a loop. The state must have been captured first, as fewer than RunningStateSize bytes
// cannot be sliced.
uint64_t TCoreState::Cycles() const {
    uint64_t cycles = 0;
    auto scratch = std::make_unique<TMachine>();
    ReadRunningState(std::span(Bytes).first(RunningStateSize()), *scratch, cycles);
    return cycles;
}

// The serial base is appended as eight bytes behind the running state. SerialBase reads it from
// the end, and the readers of the running state cut it off with first(RunningStateSize()).
void CaptureCore(const TMachine& m, uint64_t cycles, uint64_t serialBase, TCoreState& core) {
    core.Bytes.clear();
    WriteRunningState(m, cycles, core.Bytes);
    for (int i = 0; i < 8; ++i) core.Bytes.push_back(uint8_t(serialBase >> (8 * i)));
}

// The cycle count and the serial base are not handed back; a caller that needs them asks the
// TCoreState.
void RestoreCore(const TCoreState& core, TMachine& m) {
    uint64_t cycles = 0;
    ReadRunningState(std::span(core.Bytes).first(RunningStateSize()), m, cycles);
}

// The bytes include the cycle count and the serial base, so two machines alike in every register
// still differ if they got there in a different number of cycles.
bool SameCore(const TCoreState& a, const TCoreState& b) { return a.Bytes == b.Bytes; }

uint32_t CoreChecksum(const TCoreState& core) { return Crc32(core.Bytes.data(), core.Bytes.size()); }

// True only when the run lands exactly on the target. A cursor already past it, or an instruction
// that steps over it, gives false, which tells a replay that it has left the recorded path.
bool RunToCycles(TReplayCursor& c, uint64_t target, TStopReason* stop) {
    if (stop) *stop = TStopReason::BudgetSpent;
    while (c.Cycles < target) {
        // Runs stop at the first instruction boundary past the budget: here, at most at the target.
        TRunResult r = RunMachine(*c.M, std::min<uint64_t>(target - c.Cycles - 1, BurstChunkCycles));
        // With 10 cycles to go the budget is 9, so the run ends at the first boundary at 10 or
        // beyond. A recorded event lies on such a boundary, so a faithful replay hits it exactly.
        c.Cycles += r.Cycles;
        if (r.Reason != TStopReason::BudgetSpent) {
            if (stop) *stop = r.Reason;
            // Another kind of stop right at the target still counts as arriving. A breakpoint does
            // not, even there: the caller sees it through `stop` and may call again to go on.
            return c.Cycles == target && r.Reason != TStopReason::Breakpoint;
        }
    }
    return c.Cycles == target;
}

// Closes in on the serial in shrinking runs without stepping over it. limitCycles is where the
// next recorded event lies; reaching it with the serial still ahead is a failure, since that event
// would have to be applied first.
bool RunToSerial(TReplayCursor& c, uint64_t serial, uint64_t limitCycles) {
    while (c.Serial() < serial) {
        if (c.Cycles >= limitCycles) return false;
        // With 10 instructions left the budget is 35, so the run ends at the first boundary from
        // 36 cycles on: at most 9 instructions of 4 cycles. With 1 left the budget is 0, which
        // runs a single instruction.
        uint64_t left = serial - c.Serial();
        // Every instruction takes at least 4 cycles: this budget runs at most left - 1 of them.
        uint64_t budget = left >= 2 ? (left - 1) * 4 - 1 : 0;
        // The subtraction cannot wrap, because the check at the top of the loop has shown that
        // Cycles is below the limit.
        budget = std::min({budget, limitCycles - c.Cycles - 1, BurstChunkCycles});
        TRunResult r = RunMachine(*c.M, budget);
        c.Cycles += r.Cycles;
        if (r.Reason != TStopReason::BudgetSpent && c.Serial() < serial) return false;
    }
    return c.Serial() == serial;
}

// Forgets everything recorded and starts over from this machine. The anchor goes too, so the first
// keyframe brings its own. With KeepTicks at 0 no keyframe is made, and events only reach the Tap.
void THistory::Begin(const TMachine& m, uint64_t cycles, uint64_t tick) {
    Events.clear();
    Keyframes.clear();
    First = 0;
    CurrentAnchor.reset();
    SerialBase = 0;
    DeltaBytes = BlobBytes = 0;
    Begun = true;
    if (KeepTicks > 0) Keep(m, cycles, tick);
}

// Stores the state as its difference from a shared anchor. It must run before the event that
// follows it is pushed, because the keyframe notes End() as the index of the first event to replay
// from here.
void THistory::Keep(const TMachine& m, uint64_t cycles, uint64_t tick) {
    auto core = std::make_shared<TCoreState>();
    CaptureCore(m, cycles, SerialBase, *core);
    const std::vector<uint8_t>& bytes = core->Bytes;
    TKeyframe k;
    // Both buffers must be equally long, as EncodeDelta takes only one size.
    if (CurrentAnchor) k.Delta = EncodeDelta(bytes.data(), CurrentAnchor->Bytes.data(), bytes.size());
    if (!CurrentAnchor || k.Delta.size() > 16384) {
        // A state far from the anchor becomes the anchor of those after it.
        CurrentAnchor = core;
        // A state compared with itself gives a single pair, the whole size and no literals, so
        // Restore needs no special case for a keyframe that is its own anchor.
        k.Delta = EncodeDelta(bytes.data(), bytes.data(), bytes.size());
    }
    k.Delta.shrink_to_fit(); // held for ten minutes: no spare capacity
    // The keyframes share ownership of the anchor, so it lives until the last one that needs it is
    // dropped.
    k.Anchor = CurrentAnchor;
    k.Event = End();
    k.Tick = tick;
    k.Serial = Serial(m);
    // Counted after the delta has its final form; DropOld and TruncateAt subtract the same size
    // again when the keyframe goes.
    DeltaBytes += k.Delta.size();
    Keyframes.push_back(std::move(k));
    LastKeyTick = tick;
}

// The Tap must come first, since the event is moved from afterwards. When KeepTicks is 0 the Tap
// is the only receiver.
void THistory::Push(TInputEvent event) {
    if (Tap) Tap->Add(event);
    if (KeepTicks > 0) Events.push_back(std::move(event));
}

void THistory::TickStart(const TMachine& m, uint64_t cycles, uint64_t tick, const TVirtualKeys& keys,
                         int64_t originNs, uint64_t originCycles, bool continues) {
    // The keyframe is taken before the TickStart event is pushed, so a replay from it begins with
    // that event and polls the keyboard and draws the screen itself.
    if (KeepTicks > 0 && (Keyframes.empty() || tick >= LastKeyTick + KeyframeTicks)) {
        Keep(m, cycles, tick);
        DropOld();
    }
    // A tick start opens the recording even without Begin; inputs and tick ends that come before
    // either are ignored.
    Begun = true;
    TInputEvent e = Stamped(TInputKind::TickStart, m, cycles, tick);
    e.Flag = continues ? 1 : 0;
    e.Keys = keys;
    e.OriginNs = originNs;
    e.OriginCycles = originCycles;
    Push(std::move(e));
}

// An event of this kind stamped with where the machine stands.
TInputEvent THistory::Stamped(TInputKind kind, const TMachine& m, uint64_t cycles, uint64_t tick) const {
    TInputEvent e;
    e.Kind = kind;
    e.Tick = tick;
    e.Serial = Serial(m);
    e.Cycles = cycles;
    return e;
}

// The origin and speed are kept for the pacing's sake; on replay this event changes nothing in the
// machine.
void THistory::TickEnd(const TMachine& m, uint64_t cycles, uint64_t tick, int64_t originNs,
                       uint64_t originCycles, double speed) {
    if (!Begun) return;
    TInputEvent e = Stamped(TInputKind::TickEnd, m, cycles, tick);
    e.OriginNs = originNs;
    e.OriginCycles = originCycles;
    e.Speed = speed;
    Push(std::move(e));
}

void THistory::Input(TInputKind kind, const TMachine& m, uint64_t cycles, uint64_t tick, uint8_t flag,
                     std::span<const uint8_t> blob) {
    if (!Begun) return;
    TInputEvent e = Stamped(kind, m, cycles, tick);
    e.Flag = flag;
    if (kind == TInputKind::TapeBlock) {
        // The bytes are copied once into a shared constant buffer, so copies of the event share
        // them and the caller's blob may go away.
        e.Blob = std::make_shared<const std::vector<uint8_t>>(blob.begin(), blob.end());
        // Counted only when Push will keep the event, because the size is subtracted again only
        // when a kept event is dropped.
        if (KeepTicks > 0) BlobBytes += blob.size();
    }
    Push(std::move(e));
}

// Call it before the machine is reset, while InstructionCount still holds the finished run's
// count. The event is stamped first, so its serial does not have that count added twice.
void THistory::PowerOn(const TMachine& m, uint64_t cycles, uint64_t tick) {
    Input(TInputKind::PowerOn, m, cycles, tick);
    SerialBase += m.InstructionCount;
}

// Drops the oldest keyframe only when the one after it is old enough to cover KeepTicks by itself.
// With KeepTicks 100 and keyframes at 0, 50, 100 and 150, the one at 0 goes and the one at 50
// stays.
void THistory::DropOld() {
    while (Keyframes.size() > 1 && Keyframes.back().Tick - Keyframes[1].Tick >= KeepTicks) {
        DeltaBytes -= Keyframes.front().Delta.size();
        Keyframes.pop_front();
        // Events before the oldest keyframe can no longer be replayed. First grows with each one
        // removed, so the absolute indexes held by keyframes and cursors stay valid.
        while (First < Keyframes.front().Event) {
            if (Events.front().Blob) BlobBytes -= Events.front().Blob->size();
            Events.pop_front();
            ++First;
        }
    }
}

// 0 may be a real tick or an empty history, so the seeks test Keyframes.empty() as well.
uint64_t THistory::OldestTick() const { return Keyframes.empty() ? 0 : Keyframes.front().Tick; }
uint64_t THistory::OldestSerial() const { return Keyframes.empty() ? 0 : Keyframes.front().Serial; }

// An estimate of the memory held. Keyframes with the same anchor stand next to each other, because
// Keep does not go back to one it has replaced; comparing with the previous pointer is enough to
// count each anchor once.
size_t THistory::Bytes() const {
    size_t anchors = 0;
    const TCoreState* last = nullptr;
    for (const TKeyframe& k : Keyframes)
        if (k.Anchor.get() != last) {
            anchors += sizeof(TCoreState) + k.Anchor->Bytes.capacity();
            last = k.Anchor.get();
        }
    return Events.size() * sizeof(TInputEvent) + Keyframes.size() * sizeof(TKeyframe) + DeltaBytes +
           BlobBytes + anchors;
}

// Overwrites the running state of the cursor's machine, so c.M must be set. Next becomes the first
// event after the keyframe, which is where the replay goes on.
void THistory::Restore(const TKeyframe& k, TReplayCursor& c) const {
    TCoreState core;
    core.Bytes.resize(k.Anchor->Bytes.size());
    DecodeDelta(k.Delta, k.Anchor->Bytes.data(), core.Bytes.data(), core.Bytes.size());
    uint64_t cycles = 0;
    ReadRunningState(std::span(core.Bytes).first(RunningStateSize()), *c.M, cycles);
    c.Cycles = cycles;
    c.SerialBase = core.SerialBase();
    c.Tick = k.Tick;
    c.Next = k.Event;
}

// False means the replay missed the event's cycle count; the event is then not applied and the
// machine stays where the run stopped. c.Next is not moved here.
bool PlayEvent(TReplayCursor& c, const TInputEvent& e) {
    if (!RunToCycles(c, e.Cycles)) return false;
    ApplyEvent(c, e);
    return true;
}

// Starts at the newest keyframe not past the event or the serial and replays the events before
// `event`, not that event itself. Both tests matter: a keyframe taken just in front of the event
// has the right index but may already lie beyond the wanted serial.
std::optional<TReplayCursor> THistory::FromKeyframeBefore(size_t event, uint64_t serial,
                                                          TMachine& scratch) const {
    for (auto k = Keyframes.rbegin(); k != Keyframes.rend(); ++k) {
        if (k->Event > event || k->Serial > serial) continue;
        TReplayCursor c;
        c.M = &scratch;
        // Detached for the replay, so that old breakpoints do not stop it and the listener does
        // not hear the past again. Both are put back before the result is looked at, on failure
        // too.
        TDebugger* debugger = scratch.Debugger;
        scratch.Debugger = nullptr;
        TMachineListener* listener = scratch.Listener;
        scratch.Listener = nullptr;
        Restore(*k, c);
        bool ok = true;
        while (ok && c.Next < event) ok = Step(c);
        scratch.Debugger = debugger;
        scratch.Listener = listener;
        if (!ok) return std::nullopt;
        return c;
    }
    return std::nullopt;
}

// Leaves the cursor with the tick's first TickStart as its next event, not yet applied. A tick
// with no start in the log gives nothing.
std::optional<TReplayCursor> THistory::SeekTick(uint64_t tick, TMachine& scratch) const {
    if (Keyframes.empty() || tick < OldestTick()) return std::nullopt;
    // The binary search relies on the events' ticks never going down.
    auto it = std::lower_bound(Events.begin(), Events.end(), tick,
                               [](const TInputEvent& e, uint64_t t) { return e.Tick < t; });
    while (it != Events.end() && it->Tick == tick && it->Kind != TInputKind::TickStart) ++it;
    if (it == Events.end() || it->Tick != tick) return std::nullopt;
    // The position in the deque becomes an absolute index, the kind that keyframes and cursors
    // use.
    size_t index = First + size_t(it - Events.begin());
    return FromKeyframeBefore(index, it->Serial, scratch);
}

std::optional<TReplayCursor> THistory::SeekSerial(uint64_t serial, TMachine& scratch) const {
    if (Keyframes.empty() || serial < OldestSerial()) return std::nullopt;
    // Picks the first event with a larger serial, so inputs stamped with exactly this serial are
    // applied. With events at 100, 200, 200 and 300, a seek to 200 or to 250 plays the first
    // three, then runs on to the serial.
    auto it = std::upper_bound(Events.begin(), Events.end(), serial,
                               [](uint64_t s, const TInputEvent& e) { return s < e.Serial; });
    size_t next = First + size_t(it - Events.begin());
    std::optional<TReplayCursor> c = FromKeyframeBefore(next, serial, scratch);
    if (!c) return std::nullopt;
    // FromKeyframeBefore has put these back, so they must be detached again for the last stretch.
    TDebugger* debugger = scratch.Debugger;
    scratch.Debugger = nullptr;
    TMachineListener* listener = scratch.Listener;
    scratch.Listener = nullptr;
    // The run must not pass the next event unapplied. After the newest event there is nothing to
    // pass, so there is no limit.
    uint64_t limit = next < End() ? At(next).Cycles : UINT64_MAX;
    bool ok = RunToSerial(*c, serial, limit);
    scratch.Debugger = debugger;
    scratch.Listener = listener;
    if (!ok) return std::nullopt;
    return c;
}

// Replays cannot run backwards, so each stretch between two keyframes is run forwards, newest
// stretch first, and its last hit is kept. The scratch machine comes back with neither debugger
// nor listener attached.
std::optional<TPastHit> THistory::LastHitBefore(uint64_t serial, const std::vector<TBreakpoint>& breakpoints,
                                                TMachine& scratch) const {
    TDebugger debugger;
    // Works on copies, so the caller's hit counts are untouched. With the ignore counts cleared, a
    // breakpoint counts from its first hit on.
    for (TBreakpoint b : breakpoints) {
        b.Hits = 0;
        b.IgnoreCount = 0;
        b.CountedAt = ~0ull;
        debugger.Breakpoints.push_back(b);
    }
    UpdateMarks(debugger);
    // Each second kept, from the newest back: the hits met in it, the last one before `serial` wins.
    for (size_t k = Keyframes.size(); k-- > 0;) {
        if (Keyframes[k].Serial >= serial) continue;
        // A stretch ends where the next keyframe begins, so no event is searched twice.
        size_t end = k + 1 < Keyframes.size() ? Keyframes[k + 1].Event : End();
        TReplayCursor c;
        c.M = &scratch;
        scratch.Listener = nullptr;
        // The debugger is attached only after the restore, and what it remembers of resuming in
        // the previous stretch is cleared.
        scratch.Debugger = nullptr;
        Restore(Keyframes[k], c);
        scratch.Debugger = &debugger;
        debugger.ResumeArmed = false;
        std::optional<TPastHit> found;
        bool ok = true;
        while (ok && c.Next < end && c.Serial() < serial) {
            const TInputEvent& e = At(c.Next);
            TStopReason stop = TStopReason::BudgetSpent;
            bool reached = RunToCycles(c, e.Cycles, &stop);
            if (stop == TStopReason::Breakpoint) {
                // A later hit replaces an earlier one; one exactly at `serial` does not count.
                // c.Next stays, so the loop runs on from the stop toward the same event.
                if (c.Serial() < serial) found = TPastHit{c.Serial(), c.Tick, debugger.Hit, {}};
                continue;
            }
            if (!reached) {
                ok = false;
                break;
            }
            ApplyEvent(c, e);
            ++c.Next;
        }
        scratch.Debugger = nullptr;
        // Checked before `ok`: a hit met before the replay failed is still reported.
        if (found) {
            // The registers before the instruction: an execution stop comes before it, a watchpoint's after.
            uint64_t before = found->Hit.Kind == TBreakKind::Execute ? found->Serial : found->Serial - 1;
            // This reuses the scratch machine, which is free now that the stretch has been played.
            // For a watchpoint seen at serial 501 the registers are those at 500. If the seek
            // fails, Before stays unset.
            if (std::optional<TReplayCursor> at = SeekSerial(before, scratch)) found->Before = scratch.Cpu;
            return found;
        }
        if (!ok) return std::nullopt;
    }
    return std::nullopt;
}

// Makes the cursor's position the new end of the history, so that recording can go on from there.
// The cursor must come from this history and not lie before its first kept event.
void THistory::TruncateAt(const TReplayCursor& cursor) {
    // A keyframe whose Event equals cursor.Next stays: it was taken before the first event now
    // removed.
    while (!Keyframes.empty() && Keyframes.back().Event > cursor.Next) {
        DeltaBytes -= Keyframes.back().Delta.size();
        Keyframes.pop_back();
    }
    while (End() > cursor.Next) {
        if (Events.back().Blob) BlobBytes -= Events.back().Blob->size();
        Events.pop_back();
    }
    // The next keyframe is spaced from the last surviving one and encoded against its anchor, as
    // if the removed part had never been recorded.
    SerialBase = cursor.SerialBase;
    LastKeyTick = Keyframes.empty() ? 0 : Keyframes.back().Tick;
    if (!Keyframes.empty()) CurrentAnchor = Keyframes.back().Anchor;
}

// The movie file: "QELMOV" 1A 00, version, then the start snapshot, the events and the checkpoints, and a
// CRC-32 of everything before it. Numbers are little-endian or LEB128 varints.
namespace {

constexpr uint8_t MovieMagic[8] = {'Q', 'E', 'L', 'M', 'O', 'V', 0x1A, 0};
constexpr uint32_t MovieVersion =
    2; // 2: checkpoints over the snapshot's running fields, ticks that go on after a break
// The two flag bits share a byte with the kind, which leaves it the low six bits: kinds must stay
// below 64.
constexpr uint8_t KeysFollow = 0x80;   // in the kind byte of a TickStart: its keys differ from the last
constexpr uint8_t SpeedFollows = 0x40; // in the kind byte of a TickEnd: its speed differs from the last
constexpr size_t MinEventBytes = 5;    // kind, flag and three varints
// A tick takes up to ten varint bytes, a 32-bit checksum up to five.
constexpr size_t MaxCheckpointBytes = 15;

// Folds the sign into the lowest bit so that small negative numbers stay short: 0, -1, 1, -2
// become 0, 1, 2, 3.
uint64_t ZigZag(int64_t v) { return (uint64_t(v) << 1) ^ uint64_t(v >> 63); }
int64_t UnZigZag(uint64_t v) { return int64_t(v >> 1) ^ -int64_t(v & 1); }
// a - b, wrapping (a crafted movie's figures may be anything).
int64_t Minus(int64_t a, int64_t b) { return int64_t(uint64_t(a) - uint64_t(b)); }

// Writes the event as differences from the one before, held in c. DecodeEvent must read the same
// fields in the same order and update its own c alike, or every later event comes out wrong.
void EncodeEvent(std::vector<uint8_t>& out, TMovieCoding& c, const TInputEvent& e) {
    bool newKeys = e.Kind == TInputKind::TickStart && e.Keys != c.Keys;
    bool newSpeed = e.Kind == TInputKind::TickEnd && e.Speed != c.Speed;
    out.push_back(uint8_t(uint8_t(e.Kind) | (newKeys ? KeysFollow : 0) | (newSpeed ? SpeedFollows : 0)));
    out.push_back(e.Flag);
    PutVarint(out, e.Tick - c.Last.Tick);
    PutVarint(out, e.Serial - c.Last.Serial);
    // Unlike tick and serial, the cycle count can go down, as a power-on sets it back to 0; hence
    // the signed form.
    PutVarint(out, ZigZag(int64_t(e.Cycles - c.Last.Cycles)));
    if (newKeys) {
        // One bit per key, lowest first: key 27 is bit 3 of byte 3.
        for (int byte = 0; byte < 32; ++byte) {
            uint8_t b = 0;
            for (int bit = 0; bit < 8; ++bit)
                if (e.Keys[size_t(byte * 8 + bit)]) b = uint8_t(b | 1 << bit);
            out.push_back(b);
        }
        c.Keys = e.Keys;
    }
    if (e.Kind == TInputKind::TickEnd) {
        PutVarint(out, ZigZag(Minus(e.OriginNs, c.OriginNs)));
        // The distance from the event's own cycle count is usually a smaller number than the count
        // itself.
        PutVarint(out, ZigZag(int64_t(e.Cycles - e.OriginCycles)));
        c.OriginNs = e.OriginNs;
        if (newSpeed) {
            // The speed goes out as its raw bits, so it is read back exactly.
            uint64_t bits = 0;
            std::memcpy(&bits, &e.Speed, 8);
            for (int i = 0; i < 8; ++i) out.push_back(uint8_t(bits >> (8 * i)));
            c.Speed = e.Speed;
        }
    }
    if (e.Kind == TInputKind::TapeBlock) {
        size_t n = e.Blob ? e.Blob->size() : 0;
        PutVarint(out, n);
        if (n) out.insert(out.end(), e.Blob->begin(), e.Blob->end());
    }
    c.Last.Tick = e.Tick;
    c.Last.Serial = e.Serial;
    c.Last.Cycles = e.Cycles;
}

// Reads one event; null, or what is wrong with the bytes.
const char* DecodeEvent(std::span<const uint8_t> in, size_t& at, TMovieCoding& c, TInputEvent& e) {
    // A failed decode may leave `at` and c half advanced, so the caller must stop at the first
    // error.
    e = {};
    if (in.size() - at < 2) return "events cut short";
    uint8_t kind = in[at++];
    e.Flag = in[at++];
    if ((kind & 0x3F) > uint8_t(TInputKind::PowerOn)) return "unknown event";
    e.Kind = TInputKind(kind & 0x3F);
    uint64_t tick = 0, serial = 0, cycles = 0;
    if (!GetVarint(in, at, tick) || !GetVarint(in, at, serial) || !GetVarint(in, at, cycles))
        return "events cut short";
    e.Tick = c.Last.Tick + tick;
    e.Serial = c.Last.Serial + serial;
    e.Cycles = c.Last.Cycles + uint64_t(UnZigZag(cycles));
    if (kind & KeysFollow) {
        if (e.Kind != TInputKind::TickStart || in.size() - at < 32) return "bad keys";
        c.Keys.reset();
        for (size_t bit = 0; bit < 256; ++bit)
            if (in[at + bit / 8] & (1 << (bit % 8))) c.Keys.set(bit);
        at += 32;
    }
    // Without the flag, the keys of the last tick start that carried some still hold.
    if (e.Kind == TInputKind::TickStart) e.Keys = c.Keys;
    if (e.Kind == TInputKind::TickEnd) {
        uint64_t origin = 0, behind = 0;
        if (!GetVarint(in, at, origin) || !GetVarint(in, at, behind)) return "events cut short";
        int64_t step = UnZigZag(origin);
        // Two origins within the bound differ by at most twice the bound. Checking the step first
        // keeps the addition below from overflowing.
        if (step > 2 * MaxMovieOriginNs || step < -2 * MaxMovieOriginNs) return "bad pacing";
        c.OriginNs += step; // both within the bound: no overflow
        if (c.OriginNs > MaxMovieOriginNs || c.OriginNs < -MaxMovieOriginNs) return "bad pacing";
        e.OriginNs = c.OriginNs;
        e.OriginCycles = e.Cycles - uint64_t(UnZigZag(behind));
        if (kind & SpeedFollows) {
            if (in.size() - at < 8) return "events cut short";
            uint64_t bits = 0;
            for (int b = 0; b < 8; ++b) bits |= uint64_t(in[at++]) << (8 * b);
            std::memcpy(&c.Speed, &bits, 8);
        }
        // The range of the speed is not checked here; TMovieRules::Take refuses a bad one.
        e.Speed = c.Speed;
    } else if (kind & SpeedFollows) {
        return "unknown event";
    }
    if (e.Kind == TInputKind::TapeBlock) {
        uint64_t n = 0;
        // The length is held against the bytes left and the largest tape before any memory is
        // taken for it.
        if (!GetVarint(in, at, n) || n > in.size() - at || n > MaxTapeFileSize) return "bad tape block";
        e.Blob = std::make_shared<const std::vector<uint8_t>>(in.begin() + ptrdiff_t(at),
                                                              in.begin() + ptrdiff_t(at + n));
        at += size_t(n);
    }
    c.Last.Tick = e.Tick;
    c.Last.Serial = e.Serial;
    c.Last.Cycles = e.Cycles;
    return nullptr;
}

uint32_t GetLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Magic and version fill the first 12 bytes, which is where Parse starts reading the snapshot's
// size.
std::vector<uint8_t> MovieHead(std::span<const uint8_t> start) {
    std::vector<uint8_t> out(MovieMagic, MovieMagic + 8);
    PutLe32(out, MovieVersion);
    PutVarint(out, start.size());
    out.insert(out.end(), start.begin(), start.end());
    return out;
}

// Must be the last thing written, with the whole file so far in `out`, since the checksum covers
// everything from its first byte.
void PutCheckpoints(std::vector<uint8_t>& out,
                    const std::vector<std::pair<uint64_t, uint32_t>>& checkpoints) {
    PutVarint(out, checkpoints.size());
    for (auto [tick, crc] : checkpoints) {
        PutVarint(out, tick);
        PutVarint(out, crc);
    }
    PutLe32(out, Crc32(out.data(), out.size()));
}

} // namespace

// Returns null for an event that may follow those before it, else what is wrong. State changes
// only after the last check, so a refused event leaves the rules as they were. TMovieWriter and
// Parse share these rules, so what one records the other accepts.
const char* TMovieRules::Take(const TInputEvent& e) {
    if (e.Kind == TInputKind::TickStart && InTick) return "a tick begun twice";
    if (e.Kind == TInputKind::TickEnd && !InTick) return "a tick ended before it began";
    if (TickEvents >= MaxTickEvents) return "too many events in one tick";
    if (Begun && e.Tick != Tick) return "an event out of its tick";
    if (e.Kind == TInputKind::TapeBlock && e.Blob && e.Blob->size() > MaxTapeFileSize)
        return "bad tape block";
    if (e.Kind == TInputKind::TickEnd) {
        if (e.OriginNs > MaxMovieOriginNs || e.OriginNs < -MaxMovieOriginNs) return "bad pacing";
        // Written as a negated range so that a NaN, which fails every comparison, is refused too.
        if (!(e.Speed > 0 && e.Speed <= MaxSpeedFactor)) return "bad speed";
    }
    uint64_t ran = 0;
    if (Begun) {
        if (e.Cycles < Cycles) return "an event before the one it follows";
        ran = e.Cycles - Cycles;
        // TickCycles never exceeds MaxTickCycles, so the subtraction cannot wrap, whereas adding
        // `ran` first could.
        if (ran > MaxTickCycles - TickCycles) return "a tick longer than the machine runs";
    }
    if (!Begun) Tick = e.Tick;
    Begun = true;
    TickCycles += ran;
    ++TickEvents;
    Cycles = e.Kind == TInputKind::PowerOn ? 0 : e.Cycles; // a power-on counts from 0 again
    if (e.Kind == TInputKind::TickStart) InTick = true;
    if (e.Kind == TInputKind::TickEnd) {
        InTick = false;
        TickEvents = 0;
        TickCycles = 0;
        // Events between two ticks already belong to the coming one.
        ++Tick;
    }
    return nullptr;
}

bool ReadMovieFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    TFileData file = ReadFileBounded(path, MaxMovieFileSize);
    if (!file.Ok()) {
        error = file.TooLarge ? path + ": too large for a movie" : file.Error;
        return false;
    }
    bytes.assign(file.Bytes().begin(), file.Bytes().end());
    return true;
}

// Writes the movie as given, with neither the rules nor a size limit applied. The count is known
// beforehand and takes its shortest form, so the bytes may differ from a TMovieWriter's for the
// same movie.
std::vector<uint8_t> EncodeMovie(const TMovie& movie) {
    std::vector<uint8_t> out = MovieHead(movie.Start);
    PutVarint(out, movie.Events.size());
    TMovieCoding coding;
    for (const TInputEvent& e : movie.Events) EncodeEvent(out, coding, e);
    PutCheckpoints(out, movie.Checkpoints);
    return out;
}

// Decodes the whole movie once as a check and stores it only at the end, so a failed Parse leaves
// the previous contents in place and NextEvent can later rely on the bytes.
bool TMovieData::Parse(std::span<const uint8_t> bytes, std::string& error) {
    auto fail = [&error](const char* what) {
        error = std::string("the movie file is corrupt: ") + what;
        return false;
    };
    if (bytes.size() > MaxMovieFileSize) {
        error = "too large for a movie";
        return false;
    }
    // 8 bytes of magic, 4 of version and 4 of checksum are the least that the reads below need.
    if (bytes.size() < 16 || std::memcmp(bytes.data(), MovieMagic, 8) != 0) {
        error = "not a QEL movie file";
        return false;
    }
    uint32_t version = GetLe32(bytes.data() + 8);
    if (version != MovieVersion) {
        error = "a movie of format version " + std::to_string(version) + "; this QEL reads version " +
                std::to_string(MovieVersion);
        return false;
    }
    size_t body = bytes.size() - 4;
    if (Crc32(bytes.data(), body) != GetLe32(bytes.data() + body)) {
        error = "the movie file is truncated or corrupt (its checksum does not match)";
        return false;
    }
    std::span<const uint8_t> in = bytes.first(body);
    size_t at = 12;
    uint64_t size = 0, count = 0;
    if (!GetVarint(in, at, size) || size > in.size() - at) return fail("bad start snapshot");
    size_t startAt = at;
    at += size_t(size);
    // Every event takes at least MinEventBytes: a count the bytes cannot hold is refused before any work.
    if (!GetVarint(in, at, count) || count > (in.size() - at) / MinEventBytes) return fail("bad event count");
    size_t eventsAt = at;
    TMovieCoding coding;
    TMovieRules rules;
    TInputEvent e;
    uint64_t ticks = 0, first = 0;
    for (uint64_t i = 0; i < count; ++i) {
        if (const char* wrong = DecodeEvent(in, at, coding, e)) return fail(wrong);
        if (const char* wrong = rules.Take(e)) return fail(wrong);
        // Movies need not start at tick 0: `first` is the tick number of the first event, while
        // checkpoints count the ticks ended since the start.
        if (i == 0) first = e.Tick;
        if (e.Kind == TInputKind::TickEnd) ++ticks;
    }
    size_t checkpointsAt = 0;
    uint64_t checkpoints = 0;
    // A checkpoint comes at the end of a tick, or of the movie, in order; none of those due is missing,
    // so a movie of another machine's run stops within KeyframeTicks ticks.
    if (!GetVarint(in, at, checkpoints) || checkpoints > ticks + 1) return fail("bad checkpoints");
    checkpointsAt = at;
    // If KeyframeTicks were 50, a movie of 120 ticks would need checkpoints at 50 and 100. One at
    // 60 with none at 50 is refused here in the loop, a missing one at 100 by the check after it.
    // Extra ones in between are allowed.
    uint64_t due = KeyframeTicks, last = 0;
    for (uint64_t i = 0; i < checkpoints; ++i) {
        uint64_t tick = 0, crc = 0;
        if (!GetVarint(in, at, tick) || !GetVarint(in, at, crc) || crc > UINT32_MAX || tick < last ||
            tick > ticks)
            return fail("bad checkpoints");
        if (tick > due) return fail("a checkpoint missing");
        if (tick == due) due += KeyframeTicks;
        last = tick;
    }
    if (due <= ticks) return fail("a checkpoint missing");
    if (at != in.size()) return fail("bytes after the end");
    // The bytes are copied, so the caller's buffer need not outlive this object.
    Bytes.assign(bytes.begin(), bytes.end());
    StartAt = startAt;
    StartSize = size_t(size);
    EventsAt = eventsAt;
    CheckpointsAt = checkpointsAt;
    Body = body;
    Events = count;
    Checkpoints = checkpoints;
    First = first;
    Rewind();
    return true;
}

// The coding state must be reset along with the offsets, because the first event is stored as a
// difference from an empty one.
void TMovieData::Rewind() {
    EventAt = EventsAt;
    CheckpointAt = CheckpointsAt;
    EventsRead = CheckpointsRead = 0;
    Coding = {};
}

bool TMovieData::NextEvent(TInputEvent& e) {
    if (EventsRead >= Events) return false;
    ++EventsRead;
    return DecodeEvent(Span(0, Body), EventAt, Coding, e) == nullptr; // checked by Parse
}

// Has its own offset, apart from the events', so a player can take events and checkpoints in turn.
bool TMovieData::NextCheckpoint(uint64_t& tick, uint32_t& crc) {
    if (CheckpointsRead >= Checkpoints) return false;
    ++CheckpointsRead;
    uint64_t value = 0;
    std::span<const uint8_t> in = Span(0, Body);
    if (!GetVarint(in, CheckpointAt, tick) || !GetVarint(in, CheckpointAt, value)) return false;
    crc = uint32_t(value);
    return true;
}

bool DecodeMovie(std::span<const uint8_t> bytes, TMovie& movie, std::string& error) {
    TMovieData data;
    if (!data.Parse(bytes, error)) return false;
    // Built aside, so `movie` is unchanged when the bytes are refused.
    TMovie m;
    m.Start.assign(data.Start().begin(), data.Start().end());
    m.Events.reserve(size_t(data.EventCount()));
    for (TInputEvent e; data.NextEvent(e);) m.Events.push_back(std::move(e));
    uint64_t tick = 0;
    uint32_t crc = 0;
    while (data.NextCheckpoint(tick, crc)) m.Checkpoints.emplace_back(tick, crc);
    movie = std::move(m);
    return true;
}

// Feeds a finished movie through TMovieWriter, so the rules and the limit apply to it as to a live
// recording. Each checkpoint is handed over once the number of ticks it names has ended.
std::vector<uint8_t> RecordMovie(const TMovie& movie, size_t limit) {
    TMovieWriter writer(movie.Start, limit);
    size_t next = 0;
    uint64_t ticks = 0;
    auto checkpoints = [&] {
        for (; next < movie.Checkpoints.size() && movie.Checkpoints[next].first <= ticks; ++next)
            writer.Checkpoint(movie.Checkpoints[next].first, movie.Checkpoints[next].second);
    };
    for (const TInputEvent& e : movie.Events) {
        writer.Add(e);
        if (e.Kind == TInputKind::TickEnd) {
            ++ticks;
            checkpoints();
        }
    }
    // Brings in the events after the last finished tick. The call after it matters for a movie
    // without a finished tick, whose checkpoint at 0 has not been handed over yet.
    writer.Flush();
    checkpoints();
    return writer.Finish();
}

TMovieWriter::TMovieWriter(std::span<const uint8_t> start, size_t limit) : Limit(limit) {
    Bytes = MovieHead(start);
    // The event count, known at the end: a varint of ten bytes, its value written over it then.
    CountAt = Bytes.size();
    // Nine continuation bytes and a final 0 read as the value 0. The fixed width lets Finish fill
    // in the count without moving what follows.
    Bytes.insert(Bytes.end(), 9, uint8_t(0x80));
    Bytes.push_back(0);
    IsFull = Bytes.size() + Reserve() > Limit;
}

// Room kept for the end of the file: the checkpoints so far, one more and the final one, the CRC.
size_t TMovieWriter::Reserve() const { return 10 + (Checkpoints.size() + 2) * MaxCheckpointBytes + 4; }

// Events wait in Pending until their tick ends, so when the limit or a rule stops the recording,
// the movie closes on a whole tick. Once IsFull is set nothing more is taken.
void TMovieWriter::Add(const TInputEvent& e) {
    if (IsFull) return;
    if (Rules.Take(e) != nullptr) {
        // An event the replay would refuse (the run taken back, a state loaded): the movie ends before it.
        IsFull = true;
        Pending.clear();
        return;
    }
    EncodeEvent(Pending, Coding, e);
    ++PendingEvents;
    // PendingEvents need not be cleared here, as nothing is committed after IsFull is set.
    if (Bytes.size() + Pending.size() + Reserve() > Limit) {
        IsFull = true;
        Pending.clear();
        return;
    }
    if (e.Kind == TInputKind::TickEnd) Commit();
}

// Bytes and Events grow together, so the count Finish writes matches the events in the file.
void TMovieWriter::Commit() {
    Bytes.insert(Bytes.end(), Pending.begin(), Pending.end());
    Pending.clear();
    Events += PendingEvents;
    PendingEvents = 0;
}

// Commits the events of a tick still open. Without this call Finish leaves them out.
void TMovieWriter::Flush() {
    if (!IsFull) Commit();
}

// Ignored once the movie is full, as it would describe a tick the file does not hold. Its room has
// already been set aside by Reserve.
void TMovieWriter::Checkpoint(uint64_t tick, uint32_t crc) {
    if (!IsFull) Checkpoints.emplace_back(tick, crc);
}

// Call it once: the buffer is moved out, so a second call would have no count to write over.
std::vector<uint8_t> TMovieWriter::Finish() {
    // 300 events become AC 82, seven bytes of 80 and a 00. This must come before PutCheckpoints,
    // whose checksum covers the count.
    for (int i = 0; i < 10; ++i)
        Bytes[CountAt + size_t(i)] = uint8_t((Events >> (7 * i)) & 0x7F) | (i < 9 ? 0x80 : 0);
    PutCheckpoints(Bytes, Checkpoints);
    std::vector<uint8_t> out = std::move(Bytes);
    Bytes.clear();
    Pending.clear();
    IsFull = true;
    return out;
}

} // namespace qel
