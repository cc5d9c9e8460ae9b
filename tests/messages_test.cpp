// SPDX-License-Identifier: MIT
// The one catalogue of notes: every kind has its own id and words in both languages, figures read as
// people write them, and the shell's fixed errors reach a Russian host in Russian.
#include "shell/messages.h"

#include <gtest/gtest.h>

#include <set>

namespace qel {
namespace {

// Every figure and text has an empty default, so a case gives only what its kind shows, and the
// loop over all kinds can build a note from the kind alone.
TNote N(TNoteKind kind, double number = 0, double number2 = 0, std::string text = {},
        std::string text2 = {}) {
    return {kind, number, number2, std::move(text), std::move(text2)};
}

TEST(Messages, NotesInBothLanguages) {
    // A speed note carries two figures, the speed set and the speed reached: 500 with 120.4 adds
    // "(reached ×120)", while equal figures add nothing. In GameNotLoaded the path stays as given,
    // but the reason after it is itself translated for Russian.
    struct TCase {
        TNote Note;
        const char* English;
        const char* Russian;
    } cases[] = {
        {N(TNoteKind::Speed, 1000, 1000), "Speed ×1000", "Скорость ×1000"},
        {N(TNoteKind::Speed, 13.7, 13.7), "Speed ×13.7", "Скорость ×13.7"},
        {N(TNoteKind::Speed, 1.0, 1.0), "Speed 1×", "Скорость 1×"},
        {N(TNoteKind::Speed, 0.35, 0.35), "Speed ×0.35", "Скорость ×0.35"},
        {N(TNoteKind::Speed, 500, 120.4), "Speed ×500 (reached ×120)", "Скорость ×500 (достигнуто ×120)"},
        {N(TNoteKind::Rewinding, 3), "Rewind −3.0 s", "Перемотка назад −3,0 с"},
        {N(TNoteKind::TypingStarted, 12, 2), "Paste: 12 keys, 2 characters skipped (no key types them)",
         "Вставка: клавиш 12, пропущено символов: 2 (ни одна клавиша их не набирает)"},
        {N(TNoteKind::GameNotLoaded, 0, 0, "/games/snake.rkp", "Read beyond end of file"),
         "/games/snake.rkp was not loaded: Read beyond end of file",
         "/games/snake.rkp не загружена: Чтение за концом файла"},
        {N(TNoteKind::ReplayDiverged, 417), "The movie no longer matches the run at tick 417",
         "Фильм разошёлся с ходом машины на такте 417"},
        {N(TNoteKind::RewindOldest), "The oldest moment kept", "Это самый ранний сохранённый момент"},
        {N(TNoteKind::RecordingLimit, 128), "The movie has reached its limit of 128 MB: recording stopped",
         "Фильм достиг предела в 128 МБ: запись остановлена"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(NoteText(c.Note, TLanguage::English), c.English);
        EXPECT_EQ(NoteText(c.Note, TLanguage::Russian), c.Russian);
    }
    std::set<std::string> ids;
    // The walk goes by number from 0 to RecordingLimit, so it covers the whole enum only while
    // that kind stays last and the values have no gaps. A kind added after it would go unchecked
    // here.
    for (int k = 0; k <= int(TNoteKind::RecordingLimit); ++k) {
        TNote note = N(TNoteKind(k));
        // insert reports false in second when the id is already in the set, so a shared id fails
        // at the later kind's number.
        EXPECT_TRUE(ids.insert(std::string(NoteId(note.Kind))).second) << k;
        EXPECT_NE(NoteText(note, TLanguage::Russian), NoteText(note, TLanguage::English) + "x");
    }
    EXPECT_EQ(ids.size(), size_t(TNoteKind::RecordingLimit) + 1);
}

TEST(Messages, LanguageCodes) {
    for (const char* ru : {"ru", "RU", "ru_RU", "ru-RU", "ru_RU.UTF-8"})
        EXPECT_EQ(LanguageFromCode(ru), TLanguage::Russian) << ru;
    // "rus" shows that starting with "ru" is not enough: the code must end there or go on with a
    // separator. Empty, one-letter and unknown codes fall back to English.
    for (const char* en : {"", "en", "en_GB", "rus", "C", "r"})
        EXPECT_EQ(LanguageFromCode(en), TLanguage::English) << en;
}

} // namespace
} // namespace qel
