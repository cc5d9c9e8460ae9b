// SPDX-License-Identifier: MIT
// The page's side of the session: plain C functions that qel.js calls with numbers and pointers into
// the module's memory. Everything the machine does happens in TSession; this file only converts (the
// frame to RGBA for the canvas, notes and texts to strings) and holds what it hands back to the page.
#include "hosts/web/key_codes.h"
#include "hosts/web/web_examples.h"
#include "shell/frame.h"
#include "shell/messages.h"
#include "shell/pacing.h"
#include "shell/session.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace {

struct TPage {
    qel::TSession Session;
    qel::TFrameBuffer Frame;    // the canvas's copy of the picture, RGBA
    std::vector<uint8_t> Bytes; // the last snapshot, movie or tape block handed out
    std::string Text;           // the last text handed out (screen, notes, an error)
    double Stats[5] = {};
    double NextTickNs = 0; // when the session wants its next tick (the last tick's NextTickNs)
    qel::TLanguage Language = qel::TLanguage::English; // the notes' words

    explicit TPage(double speed) : Session(Options(speed), 0) {
        Frame.Format = qel::TPixelFormat::Rgba8888;
        BoundBursts(true);
    }
    // Bursts bounded by the browser's clock (a slow computer or a fast speed keeps the page's rhythm),
    // or run whole (a page whose clock a script steps runs the same ticks as the headless runner).
    void BoundBursts(bool on) {
        if (on)
            Session.BurstClock = [] { return int64_t(emscripten_get_now() * 1e6); };
        else
            Session.BurstClock = nullptr;
    }
    static qel::TSessionOptions Options(double speed) {
        qel::TSessionOptions options;
        options.Speed = speed;
        // The page's sound keeps to real time: resampled up to MaxResampledSpeed, silent beyond.
        options.SoundFollowsSpeed = true;
        return options;
    }
};

std::span<const uint8_t> Span(const uint8_t* data, int size) { return {data, size_t(size > 0 ? size : 0)}; }

// Notes as lines of tab-separated fields: kind, number, number 2, text, text 2, the words in the page's
// language, 1 for an error (tabs and line ends in the texts become spaces).
void AppendField(std::string& out, const std::string& text) {
    out += '\t';
    for (char c : text) out += c == '\t' || c == '\n' || c == '\r' ? ' ' : c;
}

// 1 for a call that succeeded; else 0, with its message in qel_text worded in the page's language.
int Answer(TPage& page, bool ok) {
    if (!ok) page.Text = qel::ErrorText(page.Text, page.Language);
    return ok ? 1 : 0;
}

} // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE TPage* qel_create(double speed) { return new TPage(speed); }
EMSCRIPTEN_KEEPALIVE void qel_destroy(TPage* page) { delete page; }
EMSCRIPTEN_KEEPALIVE void qel_bound_bursts(TPage* page, int on) { page->BoundBursts(on != 0); }

// One tick at the page's clock: bit 0 a frame was drawn, bit 1 the processor ran, bits 4-7 the wait,
// bits 8 and up the ticks the page may let pass before the next (the session's rest); qel_next_tick_ns
// then says when the session wants its next tick.
EMSCRIPTEN_KEEPALIVE int qel_tick(TPage* page, double nowNs) {
    qel::TTickResult r = page->Session.Tick(int64_t(nowNs));
    page->NextTickNs = double(r.NextTickNs);
    return (r.FrameDrawn ? 1 : 0) | (r.Ran ? 2 : 0) | int(r.Wait) << 4 | std::min(r.RestTicks, 1 << 20) << 8;
}
EMSCRIPTEN_KEEPALIVE double qel_next_tick_ns(TPage* page) { return page->NextTickNs; }

// Brings the RGBA picture (qel_frame_rgba) up to the session's, converting only the lines that changed:
// returns the band rewritten as first << 16 | last, or -1 when nothing changed. darkBorder draws the
// blank lines above and below the text black instead of the machine's white.
EMSCRIPTEN_KEEPALIVE int qel_take_frame(TPage* page, int darkBorder) {
    page->Frame.DarkBorder = darkBorder != 0;
    qel::TFrameTake take = page->Session.TakeFrame(page->Frame);
    return take.Changed ? take.FirstLine << 16 | take.LastLine : -1;
}
// The picture as RGBA rows of 480 pixels, for ImageData (its place may change at the first qel_take_frame).
EMSCRIPTEN_KEEPALIVE const uint8_t* qel_frame_rgba(TPage* page) { return page->Frame.Pixels.data(); }

// The diagnostic display's key matrix (eight lines of two hex digits, one a column), or empty while
// the display is off (F6, or never shown).
EMSCRIPTEN_KEEPALIVE const char* qel_diagnostics(TPage* page) {
    page->Text.clear();
    if (page->Session.DiagnosticsShown()) {
        std::array<char, 23> lines = qel::MatrixLines(page->Session.Machine().Keyboard);
        page->Text.assign(lines.data(), lines.size());
    }
    return page->Text.c_str();
}
// The language notes are worded in ("en", "ru", ...).
EMSCRIPTEN_KEEPALIVE void qel_set_language(TPage* page, const char* code) {
    page->Language = qel::LanguageFromCode(code);
}
EMSCRIPTEN_KEEPALIVE void qel_show_diagnostics(TPage* page, int on) {
    page->Session.ShowDiagnostics(on != 0);
}

// The host's controls (qel::TControl: 0 Esc's restart of the monitor, 1-2 F5/F6 the diagnostic display,
// 3-5 F7/F8/F9 slower, faster, normal speed); held ones act at every tick while down.
EMSCRIPTEN_KEEPALIVE void qel_control(TPage* page, int control, int down) {
    if (control >= 0 && control <= int(qel::TControl::NormalSpeed))
        page->Session.Control(qel::TControl(control), down != 0);
}

EMSCRIPTEN_KEEPALIVE const int16_t* qel_samples(TPage* page) { return page->Session.Samples().data(); }
EMSCRIPTEN_KEEPALIVE int qel_sample_count(TPage* page) { return int(page->Session.Samples().size()); }

EMSCRIPTEN_KEEPALIVE int qel_key_code(const char* code) { return qel::VirtualKeyFromCode(code); }
EMSCRIPTEN_KEEPALIVE void qel_key_down(TPage* page, int vk) { page->Session.KeyDown(uint8_t(vk)); }
EMSCRIPTEN_KEEPALIVE void qel_key_up(TPage* page, int vk) { page->Session.KeyUp(uint8_t(vk)); }
EMSCRIPTEN_KEEPALIVE void qel_matrix_key(TPage* page, int column, int row, int down) {
    page->Session.MatrixKey(column, row, down != 0);
}
EMSCRIPTEN_KEEPALIVE void qel_release_all(TPage* page) { page->Session.ReleaseAllKeys(); }
EMSCRIPTEN_KEEPALIVE int qel_type_text(TPage* page, const char* text) { return page->Session.TypeText(text); }
EMSCRIPTEN_KEEPALIVE int qel_typing(TPage* page) { return page->Session.Typing() ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE void qel_cancel_typing(TPage* page) { page->Session.CancelTyping(); }

// Load-and-run; 0 and the message in qel_text for a file that is not a whole RKP.
EMSCRIPTEN_KEEPALIVE int qel_start_game(TPage* page, const uint8_t* data, int size, const char* name) {
    page->Text.clear();
    return Answer(*page, page->Session.StartGame(Span(data, size), name, page->Text));
}
EMSCRIPTEN_KEEPALIVE int qel_answer_tape_load(TPage* page, const uint8_t* data, int size) {
    page->Text.clear();
    return Answer(*page, page->Session.AnswerTapeLoad(Span(data, size), page->Text));
}
EMSCRIPTEN_KEEPALIVE void qel_cancel_tape_load(TPage* page) { page->Session.CancelTapeLoad(); }
// The block the monitor saves: its RKP file into qel_bytes (the size returned), its first and last
// address as first << 16 | last.
EMSCRIPTEN_KEEPALIVE int qel_pending_tape_save(TPage* page) {
    page->Bytes = page->Session.PendingTapeSave().Rkp;
    return int(page->Bytes.size());
}
EMSCRIPTEN_KEEPALIVE int qel_pending_tape_range(TPage* page) {
    const qel::TTapeSave& save = page->Session.PendingTapeSave();
    return int(save.First) << 16 | save.Last;
}
EMSCRIPTEN_KEEPALIVE void qel_finish_tape_save(TPage* page, int saved) {
    page->Session.FinishTapeSave(saved != 0);
}

EMSCRIPTEN_KEEPALIVE void qel_reset(TPage* page, double nowNs) { page->Session.HardReset(int64_t(nowNs)); }
EMSCRIPTEN_KEEPALIVE void qel_set_paused(TPage* page, int paused, double nowNs) {
    page->Session.SetPaused(paused != 0, int64_t(nowNs));
}
EMSCRIPTEN_KEEPALIVE int qel_paused(TPage* page) { return page->Session.Paused() ? 1 : 0; }
// While held, each tick shows the one before (the session's rewind); let go, the run goes on from there.
EMSCRIPTEN_KEEPALIVE void qel_set_rewinding(TPage* page, int on, double nowNs) {
    page->Session.SetRewinding(on != 0, int64_t(nowNs));
}
EMSCRIPTEN_KEEPALIVE void qel_set_speed(TPage* page, double factor, double nowNs) {
    page->Session.SetSpeed(factor, int64_t(nowNs));
}
EMSCRIPTEN_KEEPALIVE double qel_speed(TPage* page) { return page->Session.Speed(); }
EMSCRIPTEN_KEEPALIVE void qel_set_sound(TPage* page, int on) { page->Session.SetSound(on != 0); }
// How far the player's queue is from its aim (its fill less the aim, over the aim): the samples' rate is
// trimmed to bring it back, as the window's stream does (shell/sound/stream.h).
EMSCRIPTEN_KEEPALIVE void qel_set_sound_trim(TPage* page, double fillError) {
    page->Session.SetSoundTrim(fillError);
}

EMSCRIPTEN_KEEPALIVE int qel_save_snapshot(TPage* page, double nowNs) {
    page->Bytes = page->Session.SaveSnapshot(int64_t(nowNs));
    return int(page->Bytes.size());
}
EMSCRIPTEN_KEEPALIVE int qel_load_snapshot(TPage* page, const uint8_t* data, int size, double nowNs) {
    page->Text.clear();
    return Answer(*page, page->Session.LoadSnapshot(Span(data, size), int64_t(nowNs), page->Text));
}
// Movies: the input from now on with the state it starts from (.qelmov, the desktop's and the headless
// runner's format); the recording handed out into qel_bytes when it stops.
EMSCRIPTEN_KEEPALIVE void qel_start_recording(TPage* page, double nowNs) {
    page->Session.StartRecording(int64_t(nowNs));
}
EMSCRIPTEN_KEEPALIVE int qel_recording(TPage* page) { return page->Session.Recording() ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE int qel_stop_recording(TPage* page) {
    page->Bytes = page->Session.StopRecording();
    return int(page->Bytes.size());
}
// 0 and the message in qel_text for bytes that are not a movie this machine can play.
EMSCRIPTEN_KEEPALIVE int qel_start_replay(TPage* page, const uint8_t* data, int size, double nowNs) {
    page->Text.clear();
    return Answer(*page, page->Session.StartReplay(Span(data, size), int64_t(nowNs), page->Text));
}
EMSCRIPTEN_KEEPALIVE int qel_replaying(TPage* page) { return page->Session.Replaying() ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE void qel_stop_replay(TPage* page, double nowNs) {
    page->Session.StopReplay(int64_t(nowNs));
}

EMSCRIPTEN_KEEPALIVE const uint8_t* qel_bytes(TPage* page) { return page->Bytes.data(); }

EMSCRIPTEN_KEEPALIVE const char* qel_screen_text(TPage* page) {
    page->Text = page->Session.ScreenText();
    return page->Text.c_str();
}
EMSCRIPTEN_KEEPALIVE const char* qel_take_notes(TPage* page) {
    page->Text.clear();
    for (const qel::TNote& note : page->Session.TakeNotes()) {
        page->Text += std::to_string(int(note.Kind));
        AppendField(page->Text, std::to_string(note.Number));
        AppendField(page->Text, std::to_string(note.Number2));
        AppendField(page->Text, note.Text);
        AppendField(page->Text, note.Text2);
        AppendField(page->Text, qel::NoteText(note, page->Language));
        AppendField(page->Text, qel::NoteIsError(note.Kind) ? "1" : "0");
        page->Text += '\n';
    }
    return page->Text.c_str();
}
EMSCRIPTEN_KEEPALIVE const char* qel_text(TPage* page) { return page->Text.c_str(); }

// Ticks, cycles, load percent, the speed reached, beeps.
EMSCRIPTEN_KEEPALIVE const double* qel_stats(TPage* page) {
    qel::TSessionStats s = page->Session.Stats();
    page->Stats[0] = double(s.Ticks);
    page->Stats[1] = double(s.Cycles);
    page->Stats[2] = s.LoadPercent;
    page->Stats[3] = s.ReachedFactor;
    page->Stats[4] = double(s.Beeps);
    return page->Stats;
}

// The bundled example programs, by name.
EMSCRIPTEN_KEEPALIVE int qel_example_count() { return int(qel::WebExamples().size()); }
EMSCRIPTEN_KEEPALIVE const char* qel_example_name(int i) { return qel::WebExamples()[size_t(i)].Name; }
EMSCRIPTEN_KEEPALIVE const uint8_t* qel_example_data(int i) {
    return qel::WebExamples()[size_t(i)].Bytes().data();
}
EMSCRIPTEN_KEEPALIVE int qel_example_size(int i) { return int(qel::WebExamples()[size_t(i)].Bytes().size()); }

} // extern "C"
