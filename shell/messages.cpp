// SPDX-License-Identifier: MIT
#include "shell/messages.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace qel {

namespace {

// Each note: its id and its words; %1 and %2 stand for Text and Text2 (or the figures, as formatted).
struct TNoteWords {
    TNoteKind Kind;
    const char* Id;
    const char* English;
    const char* Russian;
};

// WordsOf looks rows up by Kind, so their order is free except for the first, which also answers
// for a kind with no row. The tape-error pattern uses only %2, so that note shows its translated
// Text2 and never its Text.
constexpr TNoteWords Notes[] = {
    {TNoteKind::Paused, "paused", "Paused", "Приостановлено"},
    {TNoteKind::Running, "running", "Running", "Работает"},
    {TNoteKind::Speed, "speed", "Speed ×%1", "Скорость ×%1"},
    {TNoteKind::TopSpeed, "top-speed", "Already at the top speed", "Скорость уже наибольшая"},
    {TNoteKind::Reset, "reset", "Hard reset", "Полный сброс"},
    {TNoteKind::GameLoaded, "game-loaded", "%1 loaded", "%1 загружена"},
    {TNoteKind::GameNotLoaded, "game-not-loaded", "%1 was not loaded: %2", "%1 не загружена: %2"},
    {TNoteKind::TapeError, "tape-error", "%2", "%2"},
    {TNoteKind::TypingStarted, "typing", "Paste: %1 keys", "Вставка: клавиш %1"},
    {TNoteKind::TypingCancelled, "typing-cancelled", "Paste cancelled", "Вставка отменена"},
    {TNoteKind::SnapshotSaved, "snapshot-saved", "Snapshot saved", "Состояние сохранено"},
    {TNoteKind::SnapshotLoaded, "snapshot-loaded", "Snapshot loaded", "Состояние загружено"},
    {TNoteKind::SnapshotRefused, "snapshot-refused", "Snapshot refused: %2", "Состояние не загружено: %2"},
    {TNoteKind::Rewinding, "rewinding", "Rewind −%1 s", "Перемотка назад −%1 с"},
    {TNoteKind::RewindOldest, "rewind-oldest", "The oldest moment kept",
     "Это самый ранний сохранённый момент"},
    {TNoteKind::ReplayFinished, "replay-finished", "The movie is over", "Фильм закончился"},
    {TNoteKind::ReplayDiverged, "replay-diverged", "The movie no longer matches the run at tick %1",
     "Фильм разошёлся с ходом машины на такте %1"},
    {TNoteKind::RecordingStarted, "recording", "Recording a movie", "Идёт запись фильма"},
    {TNoteKind::RecordingStopped, "recorded", "Movie recorded", "Фильм записан"},
    {TNoteKind::RecordingLimit, "recording-limit",
     "The movie has reached its limit of %1 MB: recording stopped",
     "Фильм достиг предела в %1 МБ: запись остановлена"},
};

// The parts notes add to their words.
constexpr const char* Reached[] = {" (reached ×%1)", " (достигнуто ×%1)"};
// Indexed by NoteText's l, 0 for English and 1 for Russian, so the two strings must stay in this
// order.
constexpr const char* Skipped[] = {", %1 characters skipped (no key types them)",
                                   ", пропущено символов: %1 (ни одна клавиша их не набирает)"};
constexpr const char* NormalSpeed[] = {"Speed 1×", "Скорость 1×"};

// The shell's fixed error messages (whole, or as the part after a file's name).
struct TErrorWords {
    const char* English;
    const char* Russian;
};
// ErrorText searches for the English text letter for letter, so a message reworded where it is
// raised must be changed here too, or it stays English in a Russian note.
constexpr TErrorWords Errors[] = {
    {"Read beyond end of file", "Чтение за концом файла"},
    {"File access denied", "Нет доступа к файлу"},
    {"the machine is not reading a tape", "машина не читает ленту"},
    {"not a QEL snapshot: the file is empty", "не состояние QEL: файл пуст"},
    {"not a QEL snapshot: no snapshot header", "не состояние QEL: нет заголовка"},
    {"corrupt snapshot: the checksum does not match", "состояние повреждено: контрольная сумма не совпадает"},
    {"too large for a snapshot", "слишком велик для состояния"},
    {"too large for a movie", "слишком велик для фильма"},
    {"not a QEL movie", "не фильм QEL"},
    {"No such file or directory", "Нет такого файла или каталога"},
    {"Permission denied", "Доступ запрещён"},
    {"cannot save the tape block", "не удалось сохранить блок ленты"},
};

const TNoteWords& WordsOf(TNoteKind kind) {
    for (const TNoteWords& w : Notes)
        if (w.Kind == kind) return w;
    return Notes[0];
}

std::string Fill(std::string_view pattern, std::string_view one, std::string_view two = {}) {
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        // Inserted text is not scanned again, so a %2 inside a file name survives: the pattern "%1
        // was not loaded: %2" with "A%2" and "bad" gives "A%2 was not loaded: bad". A % before
        // anything but 1 or 2, or at the end, is copied as it is.
        if (pattern[i] == '%' && i + 1 < pattern.size() && (pattern[i + 1] == '1' || pattern[i + 1] == '2')) {
            out += pattern[i + 1] == '1' ? one : two;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

std::string Whole(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", v);
    return text;
}

// Tenths, with the language's decimal sign.
std::string Tenths(double v, TLanguage language) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    std::string s = text;
    if (language == TLanguage::Russian)
        for (char& c : s)
            if (c == '.') c = ',';
    return s;
}

} // namespace

TLanguage LanguageFromCode(std::string_view code) {
    // The size is tested before any character is read, and again before code[2]. A third character
    // must be a separator: ru, RU-ru and ru_RU.UTF-8 are Russian, but run is English, as is an
    // empty code.
    if (code.size() >= 2 && std::tolower(static_cast<unsigned char>(code[0])) == 'r' &&
        std::tolower(static_cast<unsigned char>(code[1])) == 'u' &&
        (code.size() == 2 || code[2] == '_' || code[2] == '-' || code[2] == '.'))
        return TLanguage::Russian;
    return TLanguage::English;
}

std::string_view NoteId(TNoteKind kind) { return WordsOf(kind).Id; }

// A new kind counts as no error until it is listed here.
bool NoteIsError(TNoteKind kind) {
    return kind == TNoteKind::GameNotLoaded || kind == TNoteKind::TapeError ||
           kind == TNoteKind::SnapshotRefused || kind == TNoteKind::ReplayDiverged ||
           kind == TNoteKind::RecordingLimit;
}

std::string FactorText(double factor) {
    char text[32];
    // Fewer decimals as the factor grows: 150.4 gives 150, 12.34 gives 12.3 and 1.5 gives 1.50,
    // trimmed further down. The test comes before rounding, so 9.999 becomes 10.00 and ends as 10.
    if (factor >= 100)
        std::snprintf(text, sizeof text, "%.0f", factor);
    else if (factor >= 10)
        std::snprintf(text, sizeof text, "%.1f", factor);
    else
        std::snprintf(text, sizeof text, "%.2f", factor);
    std::string s = text;
    // Only text with a point may lose zeros, or 100 would shrink to 1. The point also stops the
    // loop: 2.00 becomes "2." and then 2.
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    return s;
}

std::string ErrorText(std::string_view english, TLanguage language) {
    std::string text(english);
    if (language == TLanguage::English) return text;
    for (const TErrorWords& e : Errors) {
        std::string_view from = e.English;
        // Replaces only the first match of each entry and keeps what surrounds it, so a file name
        // before the message stays in the note.
        if (size_t at = text.find(from); at != std::string::npos) text.replace(at, from.size(), e.Russian);
    }
    return text;
}

std::string NoteText(const TNote& note, TLanguage language) {
    const TNoteWords& w = WordsOf(note.Kind);
    const int l = language == TLanguage::Russian ? 1 : 0;
    const char* pattern = l ? w.Russian : w.English;
    switch (note.Kind) {
    case TNoteKind::Speed: {
        if (note.Number == 1.0) return NormalSpeed[l];
        std::string text = Fill(pattern, FactorText(note.Number));
        // A shortfall of up to 5 percent is not mentioned. At a speed of 4 the limit is 3.8: 3.9
        // adds nothing, while 3.5 adds the reached part with ×3.5.
        if (note.Number2 < note.Number * 0.95) text += Fill(Reached[l], FactorText(note.Number2));
        return text;
    }
    case TNoteKind::TypingStarted: {
        std::string text = Fill(pattern, Whole(note.Number));
        if (note.Number2 > 0) text += Fill(Skipped[l], Whole(note.Number2));
        return text;
    }
    case TNoteKind::Rewinding: return Fill(pattern, Tenths(note.Number, language));
    case TNoteKind::ReplayDiverged:
    case TNoteKind::RecordingLimit: return Fill(pattern, Whole(note.Number));
    // Text goes in as it is and only Text2 is translated, so names belong in the first and error
    // messages in the second. Kinds whose pattern has no placeholder come out unchanged.
    default: return Fill(pattern, note.Text, ErrorText(note.Text2, language));
    }
}

} // namespace qel
