// SPDX-License-Identifier: MIT
// Movies: every input is refused whole with a message, or replays in a session and ends within what its
// length allows: no tick runs more than MaxTickCycles, the replay takes no more ticks than the movie has
// events, and it ends within a time budget (past it the input fails as a hang). What decodes encodes
// back to the same movie, and the recorder given its events writes a file the reader takes, never past
// its limit. An input that is not a whole movie file is taken as the events and checkpoints of one (the
// start a machine at power-on, the checksum made), so that mutations reach the events.
#include "shell/session.h"
#include "shell/snapshot.h"
#include "shell/time_travel.h"
#include "util/crc32.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using namespace qel;

constexpr auto TimeBudget = std::chrono::seconds(10);
constexpr uint64_t ReplayedCycles = 4'000'000; // longer movies are checked, not run (the fuzzer's pace)

const std::vector<uint8_t>& PowerOnSnapshot() {
    static const std::vector<uint8_t> start = TSession().SaveSnapshot(0);
    return start;
}

// The movie file around a body of events and checkpoints: the head of an empty movie (its count of
// events and of checkpoints and its checksum cut off), the body, a checksum made.
std::vector<uint8_t> AroundEvents(std::span<const uint8_t> body) {
    std::vector<uint8_t> out = EncodeMovie(TMovie{PowerOnSnapshot(), {}, {}});
    out.resize(out.size() - 6);
    out.insert(out.end(), body.begin(), body.end());
    uint32_t crc = Crc32(out.data(), out.size());
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(crc >> (8 * i)));
    return out;
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz_movie: %s\n", what);
    std::abort();
}

bool SameEvents(const TMovie& a, const TMovie& b) {
    if (a.Events.size() != b.Events.size() || a.Checkpoints != b.Checkpoints || a.Start != b.Start)
        return false;
    for (size_t i = 0; i < a.Events.size(); ++i) {
        const TInputEvent &x = a.Events[i], &y = b.Events[i];
        if (x.Kind != y.Kind || x.Flag != y.Flag || x.Tick != y.Tick || x.Serial != y.Serial ||
            x.Cycles != y.Cycles || x.Keys != y.Keys || x.OriginNs != y.OriginNs ||
            x.OriginCycles != y.OriginCycles || std::memcmp(&x.Speed, &y.Speed, sizeof x.Speed) != 0 ||
            bool(x.Blob) != bool(y.Blob) || (x.Blob && *x.Blob != *y.Blob))
            return false;
    }
    return true;
}

// The cycles the replay runs at most: from the start's count to the first event, then tick by tick.
uint64_t CyclesAsked(const TMovie& movie) {
    TMachine m;
    TPacing pacing;
    std::string error;
    uint64_t from = DecodeSnapshot(movie.Start, m, pacing, error) ? pacing.Cycles : 0;
    uint64_t total = 0;
    for (const TInputEvent& e : movie.Events) {
        if (e.Cycles < from) return total; // the replay stops there
        total += e.Cycles - from;
        from = e.Kind == TInputKind::PowerOn ? 0 : e.Cycles;
    }
    return total;
}

void Replay(std::span<const uint8_t> bytes, const TMovie* movie) {
    TSession session;
    std::string error;
    if (!session.StartReplay(bytes, 0, error)) {
        if (error.empty()) Fail("a refusal without a message");
        return;
    }
    if (!movie) Fail("a replay of a movie the reader refuses");
    const auto start = std::chrono::steady_clock::now();
    uint64_t ticks = 0;
    while (session.Replaying()) {
        uint64_t before = session.Stats().Cycles;
        session.Tick(int64_t(ticks + 1) * TickNs);
        uint64_t after = session.Stats().Cycles;
        if (after > before && after - before > MaxTickCycles) Fail("a tick ran more than a tick can");
        if (++ticks > movie->Events.size() + 1) Fail("more ticks than the movie has events");
        if (std::chrono::steady_clock::now() - start > TimeBudget) Fail("the replay hangs");
    }
}

void Check(std::span<const uint8_t> bytes, uint8_t limitByte) {
    TMovie movie;
    std::string error;
    bool ok = DecodeMovie(bytes, movie, error);
    if (!ok && error.empty()) Fail("a refusal without a message");
    if (ok) {
        // What decodes encodes back to the same movie.
        TMovie again;
        if (!DecodeMovie(EncodeMovie(movie), again, error) || !SameEvents(movie, again))
            Fail("no round trip");
        // The recorder keeps the reader's rules and its limit: what it writes always reads.
        size_t limit = movie.Start.size() + 64 + size_t(limitByte) * 64;
        std::vector<uint8_t> written = RecordMovie(movie, limit);
        TMovie read;
        if (written.size() > limit || !DecodeMovie(written, read, error))
            Fail("the recorder wrote a bad movie");
        // Given room, it writes the movie whole.
        if (!DecodeMovie(RecordMovie(movie, MaxMovieFileSize), read, error) || !SameEvents(movie, read))
            Fail("the recorder left out part of a movie");
        if (CyclesAsked(movie) > ReplayedCycles) return;
    }
    Replay(bytes, ok ? &movie : nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> input(data, size);
    uint8_t limitByte = size > 0 ? data[size - 1] : 0;
    if (size >= 8 && std::memcmp(data, "QELMOV\x1A", 8) == 0)
        Check(input, limitByte);
    else
        Check(AroundEvents(input), limitByte);
    return 0;
}
