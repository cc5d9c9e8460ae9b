// SPDX-License-Identifier: MIT
// The example programs end to end: each RKP file that the build assembles from examples/ is loaded with
// the monitor's I command and started with G, as a person would, and checked on the screen, in the
// drawn frame and by the beeps.
#include "hosts/headless/headless.h"
#include "shell/sound/synth.h"
#include "tests/support/sound_analysis.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace qel::test {
namespace {

constexpr int Cols = 78, FrameTop = 5, LinesPerRow = 10;

// What the run left behind, copied out of the machine.
struct TSnapshot {
    std::vector<uint8_t> Ram, Font, Bitmap;
    uint32_t FrameCounter = 0;
    TCrtState Crt;
    THeadlessResult Result;

    uint8_t Code(int row, int col) const { return Ram[VideoStart + row * Cols + col]; }

    // Screen row as text: 0x20-0x7E as they are, every other code a space.
    std::string RowText(int row) const {
        std::string text;
        for (int col = 0; col < Cols; ++col) {
            uint8_t c = Code(row, col);
            text += c >= 0x20 && c <= 0x7E ? char(c) : ' ';
        }
        return text;
    }

    // The six dots of scan line k of a cell, leftmost in bit 5, 1 for a lit dot.
    int Dots(int row, int col, int k) const {
        int dots = 0;
        for (int i = 0; i < 6; ++i)
            dots = dots << 1 |
                   (Bitmap[((FrameTop + row * LinesPerRow + k) * ScreenWidth + col * 6 + i) * 3] != 0);
        return dots;
    }

    // The dots the character generator gives a code on scan line k (none below the glyph's 8 lines).
    int Glyph(int bank, int code, int k) const {
        return k < 8 ? ~Font[bank * 1024 + code * 8 + k] & 0x3F : 0;
    }
};

// Loads the example from tape (I), starts it (G), types the keys and runs on for the given time; records
// the sound into `wav` when one is given.
TSnapshot RunExample(const std::string& name, const std::string& keys, double seconds,
                     const std::string& wav = {}) {
    THeadlessOptions options;
    options.Wav = wav;
    options.Tapes = {std::string(QEL_EXAMPLES_DIR) + "/" + name + ".rkp"};
    options.Keys = "I<Enter><wait 300ms>G<Enter><wait 500ms>" + keys;
    options.RunSeconds = seconds;
    TSnapshot s;
    options.Inspect = [&s](const TMachine& m) {
        s.Ram.assign(m.Ram.begin(), m.Ram.end());
        s.Font.assign(m.FontImage.begin(), m.FontImage.end());
        s.Bitmap.assign(m.ScreenBitmap.begin(), m.ScreenBitmap.end());
        s.FrameCounter = m.FrameCounter;
        s.Crt = m.Crt;
    };
    s.Result = RunHeadless(options);
    EXPECT_EQ(s.Result.ExitStatus, 0);
    EXPECT_TRUE(s.Result.Errors.empty()) << s.Result.Errors.front();
    return s;
}

std::string Hex2(unsigned v) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", v & 0xFF);
    return text;
}

TEST(ExamplesTest, HelloPrintsThroughTheMonitorAndReturns) {
    TSnapshot s = RunExample("hello", "", 1);
    const std::string& screen = s.Result.Screen;
    EXPECT_NE(screen.find("HELLO FROM QEL!"), std::string::npos) << screen;
    EXPECT_NE(screen.find("USER MEMORY ENDS AT 75FFH"), std::string::npos) << screen;
    EXPECT_NE(screen.find("75FFH\n"), std::string::npos);
    // The RET came back to the monitor's command loop: a fresh prompt below the greeting.
    EXPECT_NE(screen.find("\n        >\n", screen.find("75FFH")), std::string::npos) << screen;
}

// The test card's picture at four moments 8 frames apart, so that the blinking fields and the cursor are
// each seen in both phases, and once more after the cursor has turned at the end of the ruler.
TEST(ExamplesTest, TestcardShowsEveryBankAttributeAndTheCursor) {
    for (double seconds : {2.0, 2.16, 2.32, 2.48, 4.0}) {
        SCOPED_TRACE(seconds);
        TSnapshot s = RunExample("testcard", "", seconds);
        bool blinkOn = s.FrameCounter & 0x20, cursorOn = !(s.FrameCounter & 0x10);

        // Rows 2-17: each bank in two rows of 64 codes from column 7, chosen by an attribute code in
        // column 6 and ended by an end code in column 71, both shown as blank cells.
        for (int bank = 0; bank < 8; ++bank)
            for (int half = 0; half < 2; ++half) {
                int row = 2 + 2 * bank + half;
                for (int k = 0; k < LinesPerRow; ++k) {
                    ASSERT_EQ(s.Dots(row, 6, k), 0) << "row " << row;
                    ASSERT_EQ(s.Dots(row, 71, k), 0) << "row " << row;
                    for (int i = 0; i < 64; ++i) {
                        int code = half * 64 + i;
                        ASSERT_EQ(s.Code(row, 7 + i), code);
                        ASSERT_EQ(s.Dots(row, 7 + i, k), s.Glyph(bank, code, k))
                            << "bank " << bank << " code " << code << " line " << k;
                    }
                }
            }

        // The title bar is reversed: its blank cells are lit on all ten lines.
        for (int k = 0; k < LinesPerRow; ++k) EXPECT_EQ(s.Dots(0, 1, k), 0x3F);

        // Text fields with each attribute, found by their text; an end code (F1, C0, FF) makes the
        // next field plain.
        struct TField {
            int Row;
            const char* Text;
            bool Last; // the last of several equal texts in the row
            bool U, R, B;
            int Bank;
        };
        const TField fields[] = {
            {19, "PLAIN 80", false, false, false, false, 0},
            {19, "UNDERLINE A0", false, true, false, false, 0},
            {19, "REVERSE 90", false, false, true, false, 0},
            {19, "BLINK 82", false, false, false, true, 0},
            {19, "U+R B0", false, true, true, false, 0},
            {20, "U+B A2", false, true, false, true, 0},
            {20, "R+B 92", false, false, true, true, 0},
            {20, "U+R+B B2", false, true, true, true, 0},
            {20, "BOLD", false, true, false, false, 6},
            {22, "REVERSE UNTIL F1", false, false, true, false, 0},
            {22, "PLAIN", false, false, false, false, 0},
            {22, "BOLD+U UNTIL C0", false, true, false, false, 6},
            {22, "UNTIL FF", false, false, true, true, 0},
            {22, "PLAIN", true, false, false, false, 0},
        };
        for (const TField& f : fields) {
            std::string text = s.RowText(f.Row);
            size_t col = f.Last ? text.rfind(f.Text) : text.find(f.Text);
            ASSERT_NE(col, std::string::npos) << f.Text;
            for (size_t i = 0; i < std::string(f.Text).size(); ++i)
                for (int k = 0; k < LinesPerRow; ++k) {
                    int dots = s.Glyph(f.Bank, f.Text[i], k);
                    if (f.U && k == 9) dots = 0x3F; // the underline on the row's last line
                    if (f.B && !blinkOn) dots = 0;
                    if (f.R) dots ^= 0x3F;
                    ASSERT_EQ(s.Dots(f.Row, int(col + i), k), dots)
                        << f.Text << " cell " << i << " line " << k;
                }
        }

        // The cursor runs along the ruler in row 29; the box shows its column, counted from 0 as the
        // ruler counts, one less than the Load Cursor parameter. At the right end it turns and takes the
        // next format: the monitor's blinking underline (1) on the way out, a steady block (2) back.
        EXPECT_EQ(s.Crt.CursorRow, 29);
        int column = s.Crt.CursorColumn - 1, format = seconds < 3 ? 1 : 2;
        EXPECT_EQ(s.Crt.CursorFormat, format);
        EXPECT_NE(s.RowText(24).find("CURSOR COLUMN " + std::to_string(column)), std::string::npos)
            << s.RowText(24);
        EXPECT_NE(s.RowText(25).find("CURSOR FORMAT " + std::to_string(format)), std::string::npos)
            << s.RowText(25);
        // The frame was drawn before the last burst of instructions, which may have moved the cursor on
        // by one since. Both formats light the cell's last line; the block lights the line above too.
        std::vector<int> cursor;
        for (int col = 0; col < Cols; ++col)
            if (s.Dots(29, col, 9) == 0x3F) cursor.push_back(col);
        if (format == 2 || cursorOn) {
            ASSERT_EQ(cursor.size(), 1u);
            EXPECT_LE(std::abs(cursor[0] - column), 1);
            EXPECT_EQ(s.Dots(29, cursor[0], 8), format == 2 ? 0x3F : 0);
        } else {
            EXPECT_TRUE(cursor.empty());
        }

        // The frame flags the program has counted: one per frame since it started.
        std::string frames = s.RowText(26).substr(16, 4);
        EXPECT_GT(std::stoi(frames, nullptr, 16), 80) << frames;
    }
}

// Each key pressed and let go: the grid underlines its position, the readouts name it.
TEST(ExamplesTest, KeysShowsThePositionOfEachKey) {
    struct TCase {
        const char* Keys;
        int Column, Row;
        const char* Name; // as the grid shows it
        uint8_t MonitorCode;
    };
    const TCase cases[] = {
        {"A", 4, 1, " A  ", 0x41},       {"<Right>", 1, 6, "RGHT", 0x18},     {"<F1>", 0, 3, "F1  ", 0x00},
        {"<Space>", 7, 7, "SPC ", 0x20}, {"8", 3, 0, " 8  ", 0x38},           {":", 3, 2, " :  ", 0x3A},
        {"/", 3, 7, " /  ", 0x2F},       {"@", 4, 0, " @  ", 0x40},           {"\\", 7, 4, " \\  ", 0x5C},
        {"^", 7, 6, " ^  ", 0x5E},       {"<Backspace>", 1, 3, "BS  ", 0x7F},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Keys);
        TSnapshot s = RunExample("keys", c.Keys, 0.3);
        EXPECT_EQ(s.RowText(18).substr(27, 25), "COLUMN " + std::to_string(c.Column) + "  ROW " +
                                                    std::to_string(c.Row) + "  KEY " + c.Name);
        EXPECT_EQ(s.RowText(6 + c.Row).substr(14 + 5 * c.Column, 4), c.Name);
        EXPECT_EQ(s.RowText(19).substr(27, 2), Hex2(~(1u << c.Column)));
        EXPECT_EQ(s.RowText(20).substr(27, 2), Hex2(~(1u << c.Row)));
        EXPECT_EQ(s.RowText(21).substr(27, 2), Hex2(c.MonitorCode));
        for (int row = 0; row < 8; ++row)
            for (int col = 0; col < 8; ++col) {
                bool pressed = row == c.Row && col == c.Column;
                EXPECT_EQ(s.Code(6 + row, 13 + 5 * col), pressed ? 0xA0 : 0x80) << row << "," << col;
            }
    }
}

// The grid names every position after the code the monitor's key table gives it, and leaves blank the
// positions where the machine has no key.
TEST(ExamplesTest, KeysNamesEveryPositionOfTheMatrix) {
    const char* const names[8][8] = {
        // column 0, 1, ... 7
        {"    ", "    ", " 0  ", " 8  ", " @  ", " H  ", " P  ", " X  "}, // row 0
        {"    ", "    ", " 1  ", " 9  ", " A  ", " I  ", " Q  ", " Y  "},
        {"    ", "ENT ", " 2  ", " :  ", " B  ", " J  ", " R  ", " Z  "},
        {"F1  ", "BS  ", " 3  ", " ;  ", " C  ", " K  ", " S  ", " [  "},
        {"F2  ", "LEFT", " 4  ", " ,  ", " D  ", " L  ", " T  ", " \\  "},
        {"F3  ", "UP  ", " 5  ", " -  ", " E  ", " M  ", " U  ", " ]  "},
        {"F4  ", "RGHT", " 6  ", " .  ", " F  ", " N  ", " V  ", " ^  "},
        {"    ", "DOWN", " 7  ", " /  ", " G  ", " O  ", " W  ", "SPC "}, // row 7
    };
    TSnapshot s = RunExample("keys", "", 0.3);
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 8; ++col)
            EXPECT_EQ(s.RowText(6 + row).substr(14 + 5 * col, 4), names[row][col]) << row << "," << col;
}

// The snake's head: the one chomper (codes 2C-2F of bank 7) inside the hedge; row -1 when there is none.
struct THead {
    int Row = -1, Col = -1;
    uint8_t Code = 0;
};

THead FindHead(const TSnapshot& s) {
    THead head;
    for (int row = 3; row <= 27; ++row)
        for (int col = 2; col <= 75; ++col)
            if (uint8_t c = s.Code(row, col); c >= 0x2C && c <= 0x2F) {
                EXPECT_EQ(head.Row, -1) << "two heads";
                head = {row, col, c};
            }
    return head;
}

TEST(ExamplesTest, SnakeStartsAndTurnsWithTheArrowKeys) {
    TSnapshot started = RunExample("snake", "<Space>", 0.5);
    EXPECT_EQ(started.Result.Screen.find("PRESS ANY KEY"), std::string::npos) << started.Result.Screen;
    EXPECT_NE(started.RowText(0).find("SCORE 0000"), std::string::npos);
    THead head = FindHead(started);
    EXPECT_EQ(head.Code, 0x2C); // facing right, where it goes
    EXPECT_EQ(head.Row, 15);
    EXPECT_GT(head.Col, 11);

    TSnapshot turned = RunExample("snake", "<Space><Up>", 0.5);
    head = FindHead(turned);
    EXPECT_EQ(head.Code, 0x2E); // facing up
    EXPECT_LT(head.Row, 15);
    EXPECT_EQ(turned.Result.Beeps, 0u);
}

TEST(ExamplesTest, SnakeBeepsWhenItEatsTheFirstApple) {
    TSnapshot s = RunExample("snake", "<Space>", 4);
    EXPECT_EQ(s.Result.Beeps, 1u); // a fetch at 0551
    EXPECT_NE(s.RowText(0).find("SCORE 0001"), std::string::npos) << s.RowText(0);
    EXPECT_EQ(FindHead(s).Row, 15);
    int links = 0;
    for (int col = 2; col <= 75; ++col) links += s.Code(15, col) == 0x31;
    EXPECT_EQ(links, 4); // it has grown by one
}

TEST(ExamplesTest, SnakeEndsAtTheHedgeAndQReturnsToTheMonitor) {
    TSnapshot over = RunExample("snake", "<Space><Up>", 3);
    EXPECT_NE(over.Result.Screen.find("GAME OVER"), std::string::npos) << over.Result.Screen;
    EXPECT_EQ(over.Result.Beeps, 3u);
    EXPECT_NE(std::string(over.Ram.begin() + VideoStart + 3 * Cols, over.Ram.begin() + VideoStart + 4 * Cols)
                  .find('\x19'),
              std::string::npos)
        << "a skull where the head met the hedge";

    TSnapshot back = RunExample("snake", "<Space><Up><wait 3s>Q", 0.5);
    EXPECT_EQ(back.Result.Screen.find("GAME OVER"), std::string::npos);
    EXPECT_EQ(back.RowText(3).substr(0, 10), "        > ");
}

// How long a burst outlasts its tone in the sound: the step the speaker makes when it stops, fading
// through the DC-blocking filter (about 18 ms at the loudness of a full-swing tone).
constexpr double FilterTail = 0.012;

// The scale from middle C: eight notes of a quarter second, a tenth of a second apart, each shown as it is
// played, at the pitch of its note (the loop's cycle costs round it by less than half a percent).
TEST(ExamplesTest, TonesPlaysTheScaleItShows) {
    TTempDir temp;
    std::string wav = (temp / "tones.wav").string();
    TSnapshot s = RunExample("tones", "", 5, wav);
    const std::string& screen = s.Result.Screen;
    EXPECT_EQ(s.Result.Beeps, 0u);
    struct TNote {
        const char* Line; // as the program shows it
        double Hz;
    };
    const TNote notes[] = {{"C4  262 HZ  B=C9", 261.63}, {"D4  294 HZ  B=B3", 293.66},
                           {"E4  330 HZ  B=9F", 329.63}, {"F4  349 HZ  B=97", 349.23},
                           {"G4  392 HZ  B=86", 392.00}, {"A4  440 HZ  B=77", 440.00},
                           {"B4  494 HZ  B=6A", 493.88}, {"C5  523 HZ  B=64", 523.25}};
    size_t at = 0;
    for (const TNote& n : notes) {
        at = screen.find(n.Line, at);
        EXPECT_NE(at, std::string::npos) << n.Line << "\n" << screen;
    }
    EXPECT_NE(screen.find("DONE"), std::string::npos) << screen;

    std::optional<std::vector<int16_t>> samples = ReadWavFile(wav, SampleRate);
    ASSERT_TRUE(samples.has_value());
    std::vector<TBurst> bursts = FindBursts(*samples, 1000, SampleRate / 100);
    ASSERT_EQ(bursts.size(), std::size(notes));
    for (size_t i = 0; i < bursts.size(); ++i) {
        SCOPED_TRACE(notes[i].Line);
        const TBurst& b = bursts[i];
        // The tone's quarter second, and the last step fading through the DC-blocking filter.
        EXPECT_NEAR(b.Seconds(SampleRate), 0.25 + FilterTail, 0.012);
        if (i > 0) {
            EXPECT_NEAR(b.StartSeconds(SampleRate) - bursts[i - 1].StartSeconds(SampleRate), 0.35, 0.01);
        }
        double hz =
            ToneFrequency(*samples, b.Start + SampleRate / 100, b.End - SampleRate / 100) * SampleRate;
        EXPECT_NEAR(hz, notes[i].Hz, notes[i].Hz * 0.01);
    }
}

// The title plays a jingle while it waits for a key: C5 E5 G5 and a longer C6, one burst of sound.
TEST(ExamplesTest, SnakePlaysAJingleAtTheStart) {
    TTempDir temp;
    std::string wav = (temp / "snake.wav").string();
    TSnapshot s = RunExample("snake", "", 1.5, wav);
    EXPECT_NE(s.Result.Screen.find("PRESS ANY KEY"), std::string::npos) << s.Result.Screen;
    EXPECT_EQ(s.Result.Beeps, 0u);
    std::optional<std::vector<int16_t>> samples = ReadWavFile(wav, SampleRate);
    ASSERT_TRUE(samples.has_value());
    std::vector<TBurst> bursts = FindBursts(*samples, 1000, SampleRate / 100);
    ASSERT_EQ(bursts.size(), 1u);
    const TBurst& b = bursts[0];
    EXPECT_NEAR(b.Seconds(SampleRate), 0.3 + FilterTail, 0.012);
    EXPECT_GT(PeakMagnitude(*samples, b.Start, b.End), 5000);
    const size_t ms = SampleRate / 1000;
    EXPECT_NEAR(ToneFrequency(*samples, b.Start + 5 * ms, b.Start + 55 * ms) * SampleRate, 523.25, 5.2);
    EXPECT_NEAR(ToneFrequency(*samples, b.End - 110 * ms, b.End - 5 * ms) * SampleRate, 1046.5, 10.5);
}

} // namespace
} // namespace qel::test
