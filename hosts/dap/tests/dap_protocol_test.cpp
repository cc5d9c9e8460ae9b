// SPDX-License-Identifier: MIT
// The adapter's reading of what comes from outside: JSON, the protocol's framing and the assembler's
// line map, with the malformed forms of each refused rather than trusted.
#include "hosts/dap/adapter.h"
#include "hosts/dap/json.h"
#include "hosts/dap/line_map.h"
#include "hosts/dap/wire.h"

#include <gtest/gtest.h>

namespace qel::dap {
namespace {

// Checks the adapter's parsers and its answers before a launch. The JSON tests read, write and
// read again, or expect a refusal with a reason; the framing tests pass their bytes one at a time
// through ReadAll, so a message is met at each possible split. The line map tests parse literal
// text and then query the result by address, by path and by line. The adapter test collects
// replies through the callback given to TAdapter, so it needs no process or pipe, and the last
// test covers the base64 helpers in both directions. The tests share no state.
TEST(DapJson, ReadsAndWritesBackTheSameText) {
    for (const char* text :
         {R"({"seq":1,"type":"request","arguments":{"lines":[1,-2,3.5],"on":true,"x":null}})",
          R"(["a\"b\\c\n\t\u0001",0,1e+300,[]])", R"({})", R"("\u00e9\u4e2d\ud83d\ude00")"}) {
        TJson v;
        std::string error;
        ASSERT_TRUE(ParseJson(text, v, error)) << text << ": " << error;
        TJson again;
        ASSERT_TRUE(ParseJson(WriteJson(v), again, error)) << WriteJson(v);
        EXPECT_EQ(WriteJson(again), WriteJson(v));
    }
    TJson v;
    std::string error;
    ASSERT_TRUE(ParseJson(R"( {"n": 65535, "s": "\u00e9\ud83d\ude00", "big": 123456789012} )", v, error));
    EXPECT_EQ(WriteJson(v), "{\"n\":65535,\"s\":\"\xC3\xA9\xF0\x9F\x98\x80\",\"big\":123456789012}");
    EXPECT_EQ(NumberOf(v, "n"), 65535);
    EXPECT_EQ(TextOf(v, "n", "none"), "none"); // a member of another kind reads as missing
}

// Among the cases are halves of a surrogate pair standing alone, a raw tab inside a string, text
// left over after a complete value, and 1e999, which is well formed but beyond the range of a
// double.
TEST(DapJson, RefusesWhatIsNotJson) {
    for (std::string text : std::vector<std::string>{"",
                                                     "{",
                                                     "{\"a\"}",
                                                     "{\"a\":1,}",
                                                     "[1,]",
                                                     "[1 2]",
                                                     "01",
                                                     "1.",
                                                     "-",
                                                     ".5",
                                                     "+1",
                                                     "1e",
                                                     "tru",
                                                     "nul",
                                                     "'a'",
                                                     "\"a",
                                                     "\"\\x\"",
                                                     "\"\\ud800\"",
                                                     "\"\\udc00\"",
                                                     "\"\\u12\"",
                                                     "\"tab\there\"",
                                                     "1 2",
                                                     "{\"a\":1}}",
                                                     "NaN",
                                                     "1e999",
                                                     std::string(65, '[')}) {
        TJson v;
        std::string error;
        EXPECT_FALSE(ParseJson(text, v, error)) << text;
        // The reason matters as well as the refusal: the main loop passes it on after "bad JSON:
        // ".
        EXPECT_FALSE(error.empty()) << text;
    }
    // Deep nesting is refused at a bound, not by running out of stack.
    std::string deep = std::string(100000, '[') + std::string(100000, ']');
    TJson v;
    std::string error;
    EXPECT_FALSE(ParseJson(deep, v, error));
    // The brackets in this text balance, so depth is the one reason to refuse it; the wording
    // shows that the bound was what stopped it.
    EXPECT_NE(error.find("deep"), std::string::npos);
}

// Feeds the bytes one at a time, as a slow pipe might, and collects what comes out.
std::vector<TWireMessage> ReadAll(const std::string& bytes) {
    TWireReader reader;
    std::vector<TWireMessage> out;
    for (char c : bytes) {
        reader.Feed(std::string_view(&c, 1));
        while (std::optional<TWireMessage> m = reader.Next()) out.push_back(*m);
    }
    return out;
}

TEST(DapWire, SplitsMessagesWhateverTheChunks) {
    // The middle message is written by hand to have a lower-case name, blanks on both sides of the
    // number and a second header after it. The last has a body of zero bytes, which must still
    // come out as a message.
    std::string two = Frame("{\"a\":1}") + "content-length:  2 \r\nContent-Type: x\r\n\r\n[]" + Frame("");
    std::vector<TWireMessage> got = ReadAll(two);
    // This has to be an ASSERT, since the lines below index up to got[2].
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].Body, "{\"a\":1}");
    EXPECT_EQ(got[1].Body, "[]");
    EXPECT_EQ(got[2].Body, "");
    for (const TWireMessage& m : got) EXPECT_TRUE(m.Error.empty());
}

TEST(DapWire, ReportsABadHeaderAndGoesOnAfterIt) {
    // The two large numbers fail at different steps: 1234567890123 has more than nine digits and
    // is refused unconverted, while 999999999 is converted and then found to be over the message
    // limit.
    struct TCase {
        std::string Header, Error;
    } cases[] = {
        {"Content-Length: abc", "a bad Content-Length"},
        {"Content-Length: -1", "a bad Content-Length"},
        {"Content-Length:", "a bad Content-Length"},
        {"Content-Length: 1234567890123", "a bad Content-Length"},
        {"Content-Type: json", "a header without Content-Length"},
        {"Content-Length: 999999999", "a message of 999999999 bytes, more than 16777216"},
    };
    for (const TCase& c : cases) {
        // A bad header is consumed together with its blank line and no body is skipped, so the
        // good frame has to follow it directly.
        std::vector<TWireMessage> got = ReadAll(c.Header + "\r\n\r\n" + Frame("{}"));
        ASSERT_EQ(got.size(), 2u) << c.Header;
        EXPECT_EQ(got[0].Error, c.Error) << c.Header;
        EXPECT_EQ(got[1].Body, "{}") << c.Header;
    }
    // A header that never ends is dropped once it passes the bound, and what follows is read.
    std::vector<TWireMessage> got = ReadAll(std::string(MaxHeaderBytes + 1, 'x') + Frame("[1]"));
    // Feeding single bytes matters here: the buffer is cleared on the very x that passes the
    // bound, so the frame after it starts in an empty buffer and is read whole.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_FALSE(got[0].Error.empty());
    EXPECT_EQ(got[1].Body, "[1]");
}

TEST(DapLineMap, FindsLinesByAddressAndAddressesByLine) {
    TLineMap map;
    std::string error;
    std::string text = "QEL line map 1\n"
                       "0000 0002 4 /src/game.asm\r\n"
                       "0003 0003 5 /src/game.asm\n"
                       "\n"
                       "0004 0009 9 /src/game.asm\n" // then an ORG back over these bytes: the later wins
                       "0004 0006 2 macros.inc\n"
                       "0007 0009 2 macros.inc\n"
                       "FFFF FFFF 7 /src/game.asm\n";
    ASSERT_TRUE(ParseLineMap(text, "/src/lib", map, error)) << error;
    ASSERT_EQ(map.Files.size(), 2u);
    // The relative name is joined to the folder given to ParseLineMap, and files are numbered as
    // they first appear.
    EXPECT_EQ(map.Files[1], "/src/lib/macros.inc");
    struct TCase {
        uint16_t Address;
        int Line, File;
    } cases[] = {{0x0000, 4, 0}, {0x0002, 4, 0}, {0x0003, 5, 0},
                 {0x0005, 2, 1}, {0x0009, 2, 1}, {0xFFFF, 7, 0}};
    for (const TCase& c : cases) {
        const TLineRange* r = RangeAt(map, c.Address);
        ASSERT_NE(r, nullptr) << c.Address;
        EXPECT_EQ(r->Line, c.Line) << c.Address;
        EXPECT_EQ(r->File, c.File) << c.Address;
    }
    // 000A is one past the last byte of the run ending at 0009, which checks that the end is
    // included and nothing beyond it.
    EXPECT_EQ(RangeAt(map, 0x000A), nullptr);
    EXPECT_EQ(FileIndex(map, "/src/./lib/../lib/macros.inc"), 1);
    EXPECT_EQ(FileIndex(map, "/src/other.asm"), -1);
    // A relative name not found from the map's folder: the editor's path that ends in it.
    EXPECT_EQ(FileIndex(map, "/elsewhere/macros.inc"), 1);
    // The path does end in the letters "macros.inc", but not right after a slash, so it must not
    // match.
    EXPECT_EQ(FileIndex(map, "/elsewhere/xmacros.inc"), -1);
    std::vector<TLineRange> expanded = RangesOfLine(map, 1, 2);
    ASSERT_EQ(expanded.size(), 2u); // a breakpoint on a line stops at each run of its bytes
    EXPECT_EQ(expanded[1].First, 0x0007);
    EXPECT_EQ(NextLineWithBytes(map, 0, 6), 7);
    EXPECT_EQ(NextLineWithBytes(map, 0, 10), 0);
}

TEST(DapLineMap, RefusesMalformedLines) {
    for (const char* text :
         {"", "QEL line map 2\n", "0000 0001 1 a.asm\n", "QEL line map 1\n0000 0001 a.asm\n",
          "QEL line map 1\n0001 0000 1 a.asm\n", "QEL line map 1\n000 0001 1 a.asm\n",
          "QEL line map 1\n0000 0001 0 a.asm\n", "QEL line map 1\n0000 0001 1\n",
          "QEL line map 1\n0000 0001 1 \n", "QEL line map 1\n00g0 0001 1 a.asm\n",
          "QEL line map 1\n0000  0001 1 a.asm\n", "QEL line map 1\n0000 0001 12x a.asm\n"}) {
        TLineMap map;
        std::string error;
        EXPECT_FALSE(ParseLineMap(text, "/", map, error)) << text;
        // Searching backwards from position 0 can only match at the start, so this checks that the
        // error begins with "line ".
        EXPECT_EQ(error.rfind("line ", 0), 0u) << error;
    }
}

TEST(DapLineMap, BoundsTheWorkAMapCauses) {
    std::string text = "QEL line map 1\n";
    for (int i = 0; i < 65; ++i) text += "0000 FFFF " + std::to_string(i + 1) + " a.asm\n";
    TLineMap map;
    std::string error;
    EXPECT_FALSE(ParseLineMap(text, "/", map, error));
    EXPECT_EQ(error, "line 66: the ranges cover more than 64 times the address space");
}

TEST(DapAdapter, AnswersEveryRequestBeforeALaunchWithoutAMachine) {
    std::vector<TJson> sent;
    TAdapter adapter([&](const TJson& m) { sent.push_back(m); }, {});
    const char* commands[] = {"threads",         "stackTrace",     "scopes",
                              "variables",       "evaluate",       "readMemory",
                              "disassemble",     "setBreakpoints", "setDataBreakpoints",
                              "continue",        "next",           "stepBack",
                              "reverseContinue", "pause",          "configurationDone",
                              "launch",          "nonsense"};
    int seq = 1;
    for (const char* command : commands) {
        TJson request = TJson::Object();
        // The sequence numbers count from 1, so the reply at index i must carry i + 1.
        request.Set("seq", seq++).Set("type", "request").Set("command", command);
        adapter.Handle(request);
    }
    // One reply for each request and no events between them; the loop below relies on this to pair
    // sent[i] with commands[i].
    ASSERT_EQ(sent.size(), std::size(commands));
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(TextOf(sent[i], "command"), commands[i]);
        EXPECT_EQ(NumberOf(sent[i], "request_seq"), double(i + 1));
        bool ok = FlagOf(sent[i], "success");
        // Only threads succeeds without a program. The launch here carries no arguments and must
        // fail like the unknown command.
        EXPECT_EQ(ok, std::string(commands[i]) == "threads")
            << commands[i] << ": " << TextOf(sent[i], "message");
    }
    EXPECT_FALSE(adapter.Running());
}

TEST(DapAdapter, Base64) {
    EXPECT_EQ(Base64({}), "");
    EXPECT_EQ(Base64({0x00}), "AA==");
    // The 16 bits split into 63, 63 and, with two zero bits added, 56, which are written as "/",
    // "/" and "4"; one "=" fills the group of four.
    EXPECT_EQ(Base64({0xFF, 0xFE}), "//4=");
    EXPECT_EQ(Base64({'Q', 'E', 'L', '!'}), "UUVMIQ==");
    for (std::vector<uint8_t> bytes :
         {std::vector<uint8_t>{}, {0}, {1, 2}, {0xFF, 0xFE, 0xFD}, {9, 8, 7, 6, 5}}) {
        std::vector<uint8_t> back;
        ASSERT_TRUE(FromBase64(Base64(bytes), back)) << Base64(bytes);
        EXPECT_EQ(back, bytes);
    }
    std::vector<uint8_t> back;
    EXPECT_TRUE(FromBase64("UUVMIQ", back)); // padding may be left off
    EXPECT_EQ(back.size(), 4u);
    // A single character carries 6 bits, too few for a byte, which rules out "A" and the fifth
    // character of "AAAAA". The others have padding of the wrong length, data after padding, a
    // character outside the alphabet, or padding alone.
    for (const char* bad : {"A", "A===", "AA=", "AA==AA", "AB$D", "====", "AAAAA"})
        EXPECT_FALSE(FromBase64(bad, back)) << bad;
}

} // namespace
} // namespace qel::dap
