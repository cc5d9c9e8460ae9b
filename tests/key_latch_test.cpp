// SPDX-License-Identifier: MIT
// The key latch, tick by tick: host key events come between ticks (ticks start every 20 ms), and the
// keys each tick gives the matrix are checked against a row per key ('#' down, '.' up, one character a
// tick from tick 0).
#include "shell/key_latch.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace qel::test {
namespace {

// Plays timed lists of host key events into a TKeyLatch and compares what it holds at each tick
// with rows drawn as text. Dn, Up and Lost build the steps; the test hands over those that fell
// before a tick starts, calls Tick once, and compares both the key set and the matrix made from
// it. An event at 3 ms therefore shows first in tick 1, which starts at 20 ms. The latch keeps its
// state through a case, so steps must stand in time order.
constexpr uint8_t A = 0x41, B = 0x42, Esc = 0x1B, Kp5 = 0x65, Digit5 = 0x35, Apostrophe = 0xDE;
constexpr int TickMs = 20;

enum class TKind { Down, Up, FocusLost };

struct TStep {
    int Ms;
    uint8_t Key;
    TKind Kind;
};

// Key is the code after the latch's translation, which can differ from the code in the steps: 65
// goes in and 35 is expected.
struct TRow {
    uint8_t Key; // as the matrix sees it
    std::string Ticks;
};

struct TCase {
    const char* Name;
    std::vector<TStep> Steps;
    std::vector<TRow> Rows;
};

TStep Dn(int ms, uint8_t key) { return {ms, key, TKind::Down}; }
TStep Up(int ms, uint8_t key) { return {ms, key, TKind::Up}; }
TStep Lost(int ms) { return {ms, 0, TKind::FocusLost}; }

// Draws a long row without typing it out. from + ticks must not exceed total, or the loop writes
// past the string.
std::string Held(int from, int ticks, int total) {
    std::string row(size_t(total), '.');
    for (int t = from; t < from + ticks; ++t) row[size_t(t)] = '#';
    return row;
}

// A key held from 3 ms to 700 ms, its auto-repeat from 503 ms every 30 ms as release-and-press pairs.
std::vector<TStep> AutoRepeat() {
    std::vector<TStep> steps{Dn(3, A)};
    // The pairs come at 503, 533 and so on to 683 ms. Both halves of a pair share one time, so
    // they reach the latch before the same tick and the key must not be seen to go up.
    for (int ms = 503; ms < 700; ms += 30) {
        steps.push_back(Up(ms, A));
        steps.push_back(Dn(ms, A));
    }
    steps.push_back(Up(700, A));
    return steps;
}

void PrintTo(const TCase& c, std::ostream* os) { *os << c.Name; }

// Most keys stay down for at least three ticks, however short the tap. A key pressed while another
// is newly down waits, as B does in the nested case: pressed at 8 ms, it shows from tick 3, two
// ticks after A.
const TCase Cases[] = {
    {"tap 5 ms", {Dn(3, A), Up(8, A)}, {{A, ".###...."}}},
    {"tap 15 ms", {Dn(3, A), Up(18, A)}, {{A, ".###...."}}},
    {"tap 30 ms", {Dn(3, A), Up(33, A)}, {{A, ".###...."}}},
    {"tap 60 ms", {Dn(3, A), Up(63, A)}, {{A, ".###...."}}},
    {"tap 100 ms, held past the minimum: as polled", {Dn(3, A), Up(103, A)}, {{A, ".#####.."}}},
    {"tap between ticks 5 and 6", {Dn(105, A), Up(110, A)}, {{A, "......###.."}}},
    {"two taps apart", {Dn(3, A), Up(8, A), Dn(13, B), Up(18, B)}, {{A, ".###......"}, {B, "....###..."}}},
    {"nested a b b a", {Dn(3, A), Dn(8, B), Up(13, B), Up(18, A)}, {{A, ".#####...."}, {B, "...###...."}}},
    {"rolled a b a b", {Dn(3, A), Dn(8, B), Up(13, A), Up(18, B)}, {{A, ".###......"}, {B, "...###...."}}},
    {"reversed b a b a", {Dn(3, B), Dn(8, A), Up(13, B), Up(18, A)}, {{B, ".###......"}, {A, "...###...."}}},
    {"rolled slowly", {Dn(3, A), Dn(50, B), Up(90, A), Up(150, B)}, {{A, ".####......"}, {B, "...#####..."}}},
    {"one key twice", {Dn(3, A), Up(8, A), Dn(13, A), Up(18, A)}, {{A, ".###...###..."}}},
    {"one key twice, up and down again at once",
     {Dn(3, A), Up(83, A), Dn(83, A), Up(90, A)},
     {{A, ".####...###.."}}},
    {"auto-repeat", AutoRepeat(), {{A, Held(1, 35, 38)}}},
    {"focus lost during a tap", {Dn(3, A), Lost(25)}, {{A, ".###...."}}},
    {"focus lost: a held key goes up at once, a tap finishes",
     {Dn(3, B), Dn(85, A), Lost(90)},
     {{B, ".####....."}, {A, ".....###.."}}},
    {"Esc is seen for one tick", {Dn(3, Esc), Up(8, Esc)}, {{Esc, ".#...."}}},
    {"keypad 5 and 5: one key down until both are up",
     {Dn(3, Kp5), Dn(50, Digit5), Up(90, Kp5), Up(130, Digit5)},
     {{Digit5, ".######...."}}},
    {"the PC's ' key is the machine's colon", {Dn(3, Apostrophe), Up(8, Apostrophe)}, {{0x3A, ".###.."}}},
};

class KeyLatchTable : public ::testing::TestWithParam<TCase> {};

// The first row's length sets how many ticks run, so the rows of a case must be equally long and
// end with enough dots for the latch to become idle.
TEST_P(KeyLatchTable, MatrixTickByTick) {
    const TCase& c = GetParam();
    TKeyLatch latch;
    size_t ticks = c.Rows.front().Ticks.size();
    size_t next = 0;
    for (size_t tick = 0; tick < ticks; ++tick) {
        // next carries over from tick to tick, so a step is played once. The comparison is strict:
        // a release at 700 ms misses tick 35, which starts at 700, and counts from tick 36.
        for (; next < c.Steps.size() && c.Steps[next].Ms < int(tick) * TickMs; ++next) {
            const TStep& s = c.Steps[next];
            if (s.Kind == TKind::Down) latch.Press(s.Key);
            if (s.Kind == TKind::Up) latch.Release(s.Key);
            if (s.Kind == TKind::FocusLost) latch.ReleaseAll();
        }
        TVirtualKeys expected;
        // Keys without a row stay false in expected, so a stray key in the latch's answer fails
        // the comparison too.
        for (const TRow& row : c.Rows) expected[row.Key] = row.Ticks[tick] == '#';
        const TVirtualKeys& down = latch.Tick();
        EXPECT_EQ(down, expected) << "tick " << tick;
        EXPECT_EQ(KeyMatrixFor(down), KeyMatrixFor(expected)) << "tick " << tick;
    }
    EXPECT_TRUE(latch.Idle());
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyLatchTable, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<TCase>& test) {
                             // GoogleTest accepts only letters, digits and underscores here. The
                             // index keeps names unique when different punctuation turns into the
                             // same underscores.
                             std::string name;
                             for (const char* p = test.param.Name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name + "_" + std::to_string(test.index);
                         });

} // namespace
} // namespace qel::test
