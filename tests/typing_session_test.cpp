// SPDX-License-Identifier: MIT
// The monitor typed to as a fast typist would, through the headless runner's key scripts and so through
// the same key latch as the window: short taps, keys overlapping by several, keys nested and rolled. The
// echoed command line must read exactly what was typed, at every pace.
#include "hosts/headless/headless.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>

namespace qel::test {
namespace {

struct TTypingCase {
    const char* Name;
    std::string Script;
    std::string Echo; // the command line as the monitor shows it
};

const std::string Sentence = "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 1100";
const std::string Signs = "BOOKKEEPER;:@[\\]^-./,";

// A sentence at a pace: each key held `hold`, the next going down `step` after it.
TTypingCase Paced(const char* name, const char* hold, const char* step, const std::string& text) {
    return {name, std::string("<pace ") + hold + " " + step + ">" + text, text};
}

void PrintTo(const TTypingCase& c, std::ostream* os) { *os << c.Name; }

const TTypingCase Cases[] = {
    Paced("taps of 10 ms, 40 ms apart", "10ms", "40ms", Sentence),
    Paced("taps of 10 ms, 10 ms apart", "10ms", "10ms", Sentence),
    Paced("taps of 5 ms, back to back", "5ms", "5ms", Sentence),
    Paced("taps of 30 ms overlapping by 10", "30ms", "20ms", Sentence),
    Paced("held 90 ms, a new key every 60", "90ms", "60ms", Sentence),
    Paced("three keys down at once", "60ms", "20ms", Sentence),
    Paced("signs and doubled letters, overlapping", "25ms", "10ms", Signs),
    {"nested a b b a", "<down A><wait 10ms><down B><wait 5ms><up B><wait 5ms><up A>", "AB"},
    {"rolled a b a b", "<down A><wait 10ms><down B><wait 5ms><up A><wait 5ms><up B>", "AB"},
    {"reversed b a b a", "<down B><wait 10ms><down A><wait 5ms><up B><wait 5ms><up A>", "BA"},
    {"rolled through a word",
     "<down W><wait 8ms><down O><up W><wait 8ms><down R><wait 3ms><up O><down D><up R><wait 8ms><up D>"
     "<down S><wait 1ms><up S>",
     "WORDS"},
};

std::string LastCommandLine(const std::string& screen) {
    std::istringstream lines(screen);
    std::string line, last;
    while (std::getline(lines, line))
        if (line.rfind("        > ", 0) == 0) last = line.substr(10);
    return last;
}

class TypingSession : public ::testing::TestWithParam<TTypingCase> {};

TEST_P(TypingSession, EchoesExactlyWhatWasTyped) {
    THeadlessOptions options;
    options.Keys = GetParam().Script;
    options.RunSeconds = 0.3;
    THeadlessResult r = RunHeadless(options);
    EXPECT_EQ(LastCommandLine(r.Screen), GetParam().Echo) << r.Screen;
}

INSTANTIATE_TEST_SUITE_P(Paces, TypingSession, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<TTypingCase>& test) {
                             std::string name;
                             for (const char* p = test.param.Name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

} // namespace
} // namespace qel::test
