// SPDX-License-Identifier: MIT
// The page's side of the session: plain C functions that qel.js calls with numbers and pointers into
// the module's memory. Everything the machine does happens in TSession; this file only converts (the
// frame to RGBA for the canvas, notes and texts to strings) and holds what it hands back to the page.
#include "hosts/web/key_codes.h"
#include "hosts/web/web_examples.h"
#include "shell/messages.h"
#include "shell/pacing.h"
#include "shell/session.h"
#include "shell/sound/stream.h"

#include <emscripten/emscripten.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace {

struct TPage {
    qel::TSession Session;
    qel::TFrameBuffer Rgba = Canvas();
    qel::TFrameTake Band;   // the band of scan lines the last take rewrote
    int64_t NextTickNs = 0; // when the session needs its next tick
    qel::TLanguage Language = qel::TLanguage::English;
    std::vector<uint8_t> Bytes; // the last snapshot, screenshot or tape block handed out
    std::string Text;           // the last text handed out (screen, notes, an error)
    double Stats[5] = {};

    explicit TPage(double speed) : Session(Options(speed), 0) { BoundBursts(true); }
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
    static qel::TFrameBuffer Canvas() {
        qel::TFrameBuffer b;
        b.Format = qel::TPixelFormat::Rgba8888;
        return b;
    }
};

std::span<const uint8_t> Span(const uint8_t* data, int size) { return {data, size_t(size > 0 ? size : 0)}; }

// Notes as lines of tab-separated fields: kind, number, number 2, text, text 2, the words in the page's
// language, 1 for an error (tabs and line ends in the texts become spaces).
void AppendField(std::string& out, const std::string& text) {
    out += '\t';
    for (char c : text) out += c == '\t' || c == '\n' || c == '\r' ? ' ' : c;
}

} // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE TPage* qel_create(double speed) { return new TPage(speed); }
EMSCRIPTEN_KEEPALIVE void qel_destroy(TPage* page) { delete page; }
EMSCRIPTEN_KEEPALIVE void qel_bound_bursts(TPage* page, int on) { page->BoundBursts(on != 0); }

// One tick at the page's clock: bit 0 a frame was drawn, bit 1 the processor ran, bits 4-7 the wait.
EMSCRIPTEN_KEEPALIVE int qel_tick(TPage* page, double nowNs) {
    qel::TTickResult r = page->Session.Tick(int64_t(nowNs));
    page->NextTickNs = r.NextTickNs;
    return (r.FrameDrawn ? 1 : 0) | (r.Ran ? 2 : 0) | int(r.Wait) << 4;
}
// When the session needs its next tick (the page sleeps until then, or until input).
EMSCRIPTEN_KEEPALIVE double qel_next_tick_ns(TPage* page) { return double(page->NextTickNs); }

// The picture as RGBA rows of 480 pixels, for ImageData, brought up to date (only what changed).
EMSCRIPTEN_KEEPALIVE const uint8_t* qel_frame_rgba(TPage* page) {
    page->Band = page->Session.TakeFrame(page->Rgba);
    return page->Rgba.Pixels.data();
}
// The band of scan lines the last qel_frame_rgba rewrote: first and last (inclusive); -1 when unchanged.
EMSCRIPTEN_KEEPALIVE int qel_frame_first(TPage* page) {
    return page->Band.Changed ? page->Band.FirstLine : -1;
}
EMSCRIPTEN_KEEPALIVE int qel_frame_last(TPage* page) { return page->Band.Changed ? page->Band.LastLine : -1; }
EMSCRIPTEN_KEEPALIVE void qel_set_dark_border(TPage* page, int on) { page->Rgba.DarkBorder = on != 0; }
// The language notes are worded in ("en", "ru", ...).
EMSCRIPTEN_KEEPALIVE void qel_set_language(TPage* page, const char* code) {
    page->Language = qel::LanguageFromCode(code);
}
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
    return page->Session.StartGame(Span(data, size), name, page->Text) ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE int qel_answer_tape_load(TPage* page, const uint8_t* data, int size) {
    page->Text.clear();
    return page->Session.AnswerTapeLoad(Span(data, size), page->Text) ? 1 : 0;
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

EMSCRIPTEN_KEEPALIVE int qel_save_snapshot(TPage* page, double nowNs) {
    page->Bytes = page->Session.SaveSnapshot(int64_t(nowNs));
    return int(page->Bytes.size());
}
EMSCRIPTEN_KEEPALIVE int qel_load_snapshot(TPage* page, const uint8_t* data, int size, double nowNs) {
    page->Text.clear();
    return page->Session.LoadSnapshot(Span(data, size), int64_t(nowNs), page->Text) ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE int qel_screenshot_png(TPage* page) {
    page->Bytes = page->Session.ScreenshotPng();
    return int(page->Bytes.size());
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
