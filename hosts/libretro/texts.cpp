// SPDX-License-Identifier: MIT
#include "hosts/libretro/texts.h"

#include <array>

namespace qel {

namespace {

// One message in both languages. A pair keeps the translations side by side, so one index serves
// either language. CoreText builds a string_view from the chosen pointer, so neither may be null.
struct TTextPair {
    const char* English;
    const char* Russian;
};

// CoreText indexes this table with the numeric value of TCoreText, so the rows must stand in the
// order of the enumerators. The markers %1 to %3 name arguments by number, not by position, so a
// translation may reorder them.
constexpr std::array<TTextPair, 10> Texts = {{
    {"Tape block not saved: the frontend has no save folder",
     "Блок не записан на ленту: у фронтенда нет папки сохранений"},
    {"Tape block saved to %1", "Блок записан на ленту: %1"},
    {"Tape block already saved in %1", "Этот блок уже записан: %1"},
    {"No tape to read: load a game (RKP) from the frontend's menu",
     "Нет ленты для чтения: загрузите игру (RKP) из меню фронтенда"},
    {"No tape to read: the tape is out (Disc Control)",
     "Нет ленты для чтения: лента извлечена (управление дисками)"},
    {"No tape to read: the last tape has been read (Disc Control chooses another)",
     "Нет ленты для чтения: последняя лента прочитана (другую выберите в управлении дисками)"},
    {"%1: the block's checksum is %2 but the file records %3: not started",
     "%1: контрольная сумма блока %2, а в файле записана %3: программа не запущена"},
    {"%1: larger than any tape block: not loaded", "%1: больше любого блока ленты: не загружен"},
    {"%1: lists no tapes", "%1: в списке нет лент"},
    {"Cheat not understood (ADDR:VALUE in hex, joined by +): %1",
     "Чит не распознан (АДРЕС:ЗНАЧЕНИЕ в шестнадцатеричном виде, через +): %1"},
}};

// The options of one language. The texts are the only difference.
struct TOptionTexts {
    const char* LoadAndRun[2]; // the caption and the explanation
    const char* DarkBorder[2];
    const char* Sound[2];
    const char* Volume[2];
    const char* Diagnostics[2];
};

constexpr TOptionTexts EnglishOptions = {
    {"Load and run", "A game starts as the monitor's I and G start it: its tape is read and the program "
                     "run. Off: the tape waits for the monitor's I. Applies from the next restart."},
    {"Dark border", "The five blank scan lines at the top and the bottom of the picture drawn black "
                    "instead of white."},
    {"Sound", "The machine's beep and its speaker."},
    {"Volume", "How loud the machine's sound plays."},
    {"Diagnostic display", "The last key code and the eight columns of the key matrix over the top right "
                           "of the picture."},
};

constexpr TOptionTexts RussianOptions = {
    {"Загрузка и запуск", "Игра запускается так, как её запустили бы команды монитора I и G: лента "
                          "читается, программа запускается. Выкл.: лента ждёт команды I. Действует со "
                          "следующего перезапуска."},
    {"Тёмная рамка", "Пять пустых строк развёртки вверху и внизу картинки чёрные, а не белые."},
    {"Звук", "Сигнал машины и её динамик."},
    {"Громкость", "Насколько громко звучит машина."},
    {"Диагностика", "Код последней клавиши и восемь столбцов матрицы клавиатуры поверх правого верхнего "
                    "угла картинки."},
};

// The null entry ends the list for the frontend. A null label makes the frontend show the value
// itself. The values are the same in both languages, so a stored setting keeps its meaning when
// the language changes.
constexpr retro_core_option_value OnOff[RETRO_NUM_CORE_OPTION_VALUES_MAX] = {
    {"enabled", nullptr}, {"disabled", nullptr}, {nullptr, nullptr}};
constexpr retro_core_option_value OffOn[RETRO_NUM_CORE_OPTION_VALUES_MAX] = {
    {"disabled", nullptr}, {"enabled", nullptr}, {nullptr, nullptr}};
constexpr retro_core_option_value Volumes[RETRO_NUM_CORE_OPTION_VALUES_MAX] = {
    {"100", "100%"}, {"75", "75%"}, {"50", "50%"}, {"25", "25%"}, {"10", "10%"}, {nullptr, nullptr}};

// Taking the arrays by reference keeps their lengths in the type, so a list of another size does
// not compile. Only pointers are copied: the strings must outlive the definition, as literals do.
// The fallback must be one of the listed values.
retro_core_option_v2_definition
Option(const char* key, const char* const (&texts)[2],
       const retro_core_option_value (&values)[RETRO_NUM_CORE_OPTION_VALUES_MAX], const char* fallback) {
    // Zeroing leaves the category fields null, which puts the option at the top level.
    retro_core_option_v2_definition d{};
    d.key = key;
    d.desc = texts[0];
    d.info = texts[1];
    for (size_t i = 0; i < RETRO_NUM_CORE_OPTION_VALUES_MAX; ++i) d.values[i] = values[i];
    d.default_value = fallback;
    return d;
}

// Options points into the Categories and Definitions of the same object, so a copied table would
// still refer to the arrays of its source. The single null category only ends an empty list.
struct TOptionTable {
    retro_core_option_v2_category Categories[1] = {{nullptr, nullptr, nullptr}};
    // Five options and the zeroed entry that ends the list; a new option needs this size raised.
    retro_core_option_v2_definition Definitions[6];
    retro_core_options_v2 Options;

    explicit TOptionTable(const TOptionTexts& t)
        : Definitions{Option("qel_load_and_run", t.LoadAndRun, OnOff, "enabled"),
                      Option("qel_dark_border", t.DarkBorder, OffOn, "disabled"),
                      Option("qel_sound", t.Sound, OnOff, "enabled"),
                      Option("qel_volume", t.Volume, Volumes, "100"),
                      Option("qel_diagnostics", t.Diagnostics, OffOn, "disabled"),
                      {}},
          Options{Categories, Definitions} {}
};

} // namespace

// Any language other than Russian gets English.
TLanguage LanguageOfFrontend(unsigned retroLanguage) {
    return retroLanguage == RETRO_LANGUAGE_RUSSIAN ? TLanguage::Russian : TLanguage::English;
}

// Fills the markers in one pass over the pattern. With a1 "A", a2 "12" and a3 "34", "%1: ... %2
// ... %3" becomes "A: ... 12 ... 34". Inserted text is not scanned again, so a file name
// containing "%2" stays as it is. An argument without a marker is dropped.
std::string CoreText(TCoreText text, TLanguage language, std::string_view a1, std::string_view a2,
                     std::string_view a3) {
    const TTextPair& pair = Texts[size_t(text)];
    std::string_view pattern = language == TLanguage::Russian ? pair.Russian : pair.English;
    std::string result;
    for (size_t i = 0; i < pattern.size(); ++i) {
        // The length test comes before the look at the next character, so a closing '%' is copied
        // as plain text, as is "%4". Working by bytes is sound for the Russian texts, since no
        // byte of a multibyte UTF-8 character equals '%'.
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '3') {
            result += pattern[i + 1] == '1' ? a1 : pattern[i + 1] == '2' ? a2 : a3;
            // Steps over the digit; the loop's own increment steps over the '%'.
            ++i;
        } else {
            result += pattern[i];
        }
    }
    return result;
}

// Both tables are built on the first call, whichever language is asked for, and last until the
// program ends, so the pointers inside the result stay valid after the call.
const retro_core_options_v2& CoreOptions(TLanguage language) {
    static const TOptionTable english(EnglishOptions), russian(RussianOptions);
    return language == TLanguage::Russian ? russian.Options : english.Options;
}

} // namespace qel
