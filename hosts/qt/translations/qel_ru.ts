<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>qel::TDebuggerWindow</name>
    <message>
        <source>none</source>
        <translation>нет</translation>
    </message>
    <message>
        <source>characters/row %1  rows %2  lines/row %3
underline line %4  cursor format %5
cursor column %6  row %7
command %8  parameters %9  reads %10
IE %11  IR %12  LP %13  IC %14  VE %15</source>
        <translation>знаков в строке %1  строк %2  линий в строке %3
линия подчёркивания %4  формат курсора %5
курсор: столбец %6  строка %7
команда %8  параметров %9  чтений %10
IE %11  IR %12  LP %13  IC %14  VE %15</translation>
    </message>
    <message>
        <source>QEL debugger</source>
        <translation>Отладчик QEL</translation>
    </message>
    <message>
        <source>Registers</source>
        <translation>Регистры</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Адрес</translation>
    </message>
    <message>
        <source>Instruction</source>
        <translation>Команда</translation>
    </message>
    <message>
        <source>go to: address, register or name</source>
        <translation>перейти: адрес, регистр или имя</translation>
    </message>
    <message>
        <source>write here: 3E 05 or &apos;TEXT&apos;</source>
        <translation>записать сюда: 3E 05 или &apos;TEXT&apos;</translation>
    </message>
    <message>
        <source>Run</source>
        <translation>Пуск</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Пауза</translation>
    </message>
    <message>
        <source>Step into (F11)</source>
        <translation>Шаг с заходом (F11)</translation>
    </message>
    <message>
        <source>Step over (F10)</source>
        <translation>Шаг с обходом (F10)</translation>
    </message>
    <message>
        <source>Step out (Shift+F11)</source>
        <translation>Шаг с выходом (Shift+F11)</translation>
    </message>
    <message>
        <source>Run to cursor (Ctrl+F10)</source>
        <translation>До курсора (Ctrl+F10)</translation>
    </message>
    <message>
        <source>Memory</source>
        <translation>Память</translation>
    </message>
    <message>
        <source>Stack</source>
        <translation>Стек</translation>
    </message>
    <message>
        <source>Key matrix</source>
        <translation>Матрица клавиатуры</translation>
    </message>
    <message>
        <source>CRT controller</source>
        <translation>Контроллер ЭЛТ</translation>
    </message>
    <message>
        <source>Running</source>
        <translation>Работает</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Приостановлено</translation>
    </message>
    <message>
        <source>Breakpoint %1 at %2</source>
        <translation>Точка останова %1 на %2</translation>
    </message>
    <message>
        <source>Watchpoint %1: read of %2 by the instruction at %3</source>
        <translation>Точка наблюдения %1: чтение %2 командой по адресу %3</translation>
    </message>
    <message>
        <source>Watchpoint %1: write to %2 by the instruction at %3</source>
        <translation>Точка наблюдения %1: запись в %2 командой по адресу %3</translation>
    </message>
    <message>
        <source>Stopped at %1</source>
        <translation>Остановлено на %1</translation>
    </message>
    <message>
        <source>column %1: </source>
        <translation>столбец %1: </translation>
    </message>
    <message>
        <source>Step back (Ctrl+F11)</source>
        <translation>Шаг назад (Ctrl+F11)</translation>
    </message>
    <message>
        <source>Back to hit</source>
        <translation>Назад к остановке</translation>
    </message>
    <message>
        <source>Last write…</source>
        <translation>Последняя запись…</translation>
    </message>
    <message>
        <source>Nothing earlier is kept</source>
        <translation>Более раннее не сохранено</translation>
    </message>
    <message>
        <source>One instruction back, at %1</source>
        <translation>На команду назад, по адресу %1</translation>
    </message>
    <message>
        <source>No breakpoint or watchpoint was met in the time kept</source>
        <translation>За сохранённое время ни одна точка останова не сработала</translation>
    </message>
    <message>
        <source>Last write</source>
        <translation>Последняя запись</translation>
    </message>
    <message>
        <source>Address (hex or a name):</source>
        <translation>Адрес (шестнадцатеричный или имя):</translation>
    </message>
    <message>
        <source>Not an address or a known name: %1</source>
        <translation>Не адрес и не известное имя: %1</translation>
    </message>
    <message>
        <source>%1 was not written in the time kept</source>
        <translation>В %1 за сохранённое время ничего не записывалось</translation>
    </message>
    <message>
        <source>%1 was last written by the instruction at %2, tick %3; before it: %4</source>
        <translation>Последним в %1 писала команда по адресу %2, такт %3; перед ней: %4</translation>
    </message>
    <message>
        <source>Not an address, a register or a known name: %1</source>
        <translation>Не адрес, не регистр и не известное имя: %1</translation>
    </message>
    <message>
        <source>%1 is not a character the machine types (space to ~)</source>
        <translation>%1 — не символ, который набирает машина (от пробела до ~)</translation>
    </message>
    <message>
        <source>%1 is not a byte: two hex digits, 00 to FF</source>
        <translation>%1 — не байт: две шестнадцатеричные цифры, от 00 до FF</translation>
    </message>
    <message>
        <source>Nothing to write: hex bytes (3E 05) or text in quotes (&apos;TEXT&apos;)</source>
        <translation>Нечего записать: шестнадцатеричные байты (3E 05) или текст в кавычках (&apos;TEXT&apos;)</translation>
    </message>
    <message>
        <source>%1-%2 reaches the ROM (E000-FFFF): nothing written</source>
        <translation>%1-%2 заходит в ПЗУ (E000-FFFF): ничего не записано</translation>
    </message>
    <message>
        <source>cycles %1   frames %2</source>
        <translation>такты %1   кадры %2</translation>
    </message>
    <message>
        <source>execute</source>
        <translation>выполнение</translation>
    </message>
    <message>
        <source>read</source>
        <translation>чтение</translation>
    </message>
    <message>
        <source>write</source>
        <translation>запись</translation>
    </message>
    <message>
        <source>Points</source>
        <translation>Точки</translation>
    </message>
    <message>
        <source>Step line (Ctrl+F12)</source>
        <translation>Шаг по строке (Ctrl+F12)</translation>
    </message>
    <message>
        <source>address, FIRST-LAST or name, then ,x ,r ,w or ,rw; or FILE:LINE</source>
        <translation>адрес, ПЕРВЫЙ-ПОСЛЕДНИЙ или имя, затем ,x ,r ,w или ,rw; или ФАЙЛ:СТРОКА</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Добавить</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>On</source>
        <translation>Вкл.</translation>
    </message>
    <message>
        <source>Kind</source>
        <translation>Вид</translation>
    </message>
    <message>
        <source>Where</source>
        <translation>Где</translation>
    </message>
    <message>
        <source>Hits</source>
        <translation>Срабатывания</translation>
    </message>
    <message>
        <source>Source: no line map (GAME.map beside the game)</source>
        <translation>Исходный текст: нет карты строк (GAME.map рядом с игрой)</translation>
    </message>
    <message>
        <source>Stepped to %1</source>
        <translation>Шаг до %1</translation>
    </message>
    <message>
        <source>No line map is loaded (GAME.map beside the game)</source>
        <translation>Карта строк не загружена (GAME.map рядом с игрой)</translation>
    </message>
    <message>
        <source>No code at or after line %1 of %2</source>
        <translation>Нет кода в строке %1 файла %2 и после неё</translation>
    </message>
    <message>
        <source>%1 is no file of the line map</source>
        <translation>%1 — не файл карты строк</translation>
    </message>
    <message>
        <source>Source: no line placed %1</source>
        <translation>Исходный текст: ни одна строка не дала %1</translation>
    </message>
    <message>
        <source>(%1 cannot be read)</source>
        <translation>(%1 не читается)</translation>
    </message>
    <message>
        <source>Source: %1, line %2</source>
        <translation>Исходный текст: %1, строка %2</translation>
    </message>
</context>
<context>
    <name>qel::TFileDialog</name>
    <message>
        <source>There is no file %1</source>
        <translation>Файла %1 нет</translation>
    </message>
    <message>
        <source>%1 is there already. Replace it?</source>
        <translation>%1 уже есть. Заменить?</translation>
    </message>
</context>
<context>
    <name>qel::TForm1</name>
    <message>
        <source>Screen copied as text</source>
        <translation>Экран скопирован как текст</translation>
    </message>
    <message>
        <source>Load a block from tape</source>
        <translation>Загрузка блока с ленты</translation>
    </message>
    <message>
        <source>Save a block to tape</source>
        <translation>Запись блока на ленту</translation>
    </message>
    <message>
        <source>Sound lost: the sound server has gone; it comes back with the server</source>
        <translation>Звук пропал: звуковой сервер исчез; звук вернётся вместе с ним</translation>
    </message>
    <message>
        <source>Sound is back</source>
        <translation>Звук вернулся</translation>
    </message>
</context>
<context>
    <name>qel::TLibraryDialog</name>
    <message>
        <source>Game library</source>
        <translation>Библиотека игр</translation>
    </message>
    <message>
        <source>Folder…</source>
        <translation>Папка…</translation>
    </message>
    <message>
        <source>Run</source>
        <translation>Запустить</translation>
    </message>
    <message>
        <source>The library&apos;s folder</source>
        <translation>Папка библиотеки</translation>
    </message>
    <message>
        <source>The recent games. Folder… adds the games of a folder of your choice.</source>
        <translation>Недавние игры. «Папка…» добавляет игры из папки по вашему выбору.</translation>
    </message>
    <message>
        <source>The recent games and those in %1</source>
        <translation>Недавние игры и игры из %1</translation>
    </message>
</context>
<context>
    <name>qel::TPlayer</name>
    <message>
        <source>ROM image</source>
        <translation>образ ПЗУ</translation>
    </message>
    <message>
        <source>character set</source>
        <translation>знакогенератор</translation>
    </message>
    <message>
        <source>%1; the built-in one is used.</source>
        <translation>%1; используется встроенный.</translation>
    </message>
    <message>
        <source>Speed ×%1</source>
        <translation>Скорость ×%1</translation>
    </message>
    <message>
        <source> (reached ×%1)</source>
        <translation> (достигнуто ×%1)</translation>
    </message>
    <message>
        <source>Cannot make the folder %1</source>
        <translation>Не удаётся создать папку %1</translation>
    </message>
    <message>
        <source>Cannot write %1</source>
        <translation>Не удаётся записать %1</translation>
    </message>
    <message>
        <source>Open and run a game…</source>
        <translation>Открыть и запустить игру…</translation>
    </message>
    <message>
        <source>Recent games</source>
        <translation>Недавние игры</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Пауза</translation>
    </message>
    <message>
        <source>Speed 1×</source>
        <translation>Скорость 1×</translation>
    </message>
    <message>
        <source>Hard reset</source>
        <translation>Полный сброс</translation>
    </message>
    <message>
        <source>Screenshot</source>
        <translation>Снимок экрана</translation>
    </message>
    <message>
        <source>Full screen</source>
        <translation>Во весь экран</translation>
    </message>
    <message>
        <source>Zoom %1×</source>
        <translation>Масштаб %1×</translation>
    </message>
    <message>
        <source>Keep aspect</source>
        <translation>Сохранять пропорции</translation>
    </message>
    <message>
        <source>Mute</source>
        <translation>Без звука</translation>
    </message>
    <message>
        <source>Volume down</source>
        <translation>Тише</translation>
    </message>
    <message>
        <source>Volume up</source>
        <translation>Громче</translation>
    </message>
    <message>
        <source>Keys…</source>
        <translation>Клавиши…</translation>
    </message>
    <message>
        <source>About QEL…</source>
        <translation>О программе QEL…</translation>
    </message>
    <message>
        <source>Zoom</source>
        <translation>Масштаб</translation>
    </message>
    <message>
        <source>Sound</source>
        <translation>Звук</translation>
    </message>
    <message>
        <source>Machine images</source>
        <translation>Образы машины</translation>
    </message>
    <message>
        <source>ROM image file…</source>
        <translation>Файл образа ПЗУ…</translation>
    </message>
    <message>
        <source>Character set file…</source>
        <translation>Файл знакогенератора…</translation>
    </message>
    <message>
        <source>Built-in ROM and character set</source>
        <translation>Встроенные ПЗУ и знакогенератор</translation>
    </message>
    <message>
        <source>Built-in images from the next start</source>
        <translation>Встроенные образы — со следующего запуска</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Язык</translation>
    </message>
    <message>
        <source>As the system</source>
        <translation>Как в системе</translation>
    </message>
    <message>
        <source>Open a game</source>
        <translation>Открыть игру</translation>
    </message>
    <message>
        <source>Paused — Pause or Ctrl+P resumes</source>
        <translation>Пауза — продолжить: Pause или Ctrl+P</translation>
    </message>
    <message>
        <source>Running</source>
        <translation>Работает</translation>
    </message>
    <message>
        <source>Screenshot saved: </source>
        <translation>Снимок экрана сохранён: </translation>
    </message>
    <message>
        <source>%1 — loads at the next I</source>
        <translation>%1 — загрузится по следующей команде I</translation>
    </message>
    <message>
        <source>Sound off</source>
        <translation>Звук выключен</translation>
    </message>
    <message>
        <source>Sound on</source>
        <translation>Звук включён</translation>
    </message>
    <message>
        <source>Volume %1 %</source>
        <translation>Громкость %1 %</translation>
    </message>
    <message>
        <source>%1 from the next start</source>
        <translation>%1 — со следующего запуска</translation>
    </message>
    <message>
        <source>Keys</source>
        <translation>Клавиши</translation>
    </message>
    <message>
        <source>About QEL</source>
        <translation>О программе QEL</translation>
    </message>
    <message>
        <source>&lt;p&gt;&lt;b&gt;QEL %1&lt;/b&gt;&lt;br&gt;An emulator of an 8080 home computer: an Intel 8080, 56 KB of RAM, an 8275 CRT controller and an 8255 keyboard port.&lt;/p&gt;&lt;p&gt;The monitor ROM, the example programs and the character set are QEL&apos;s own work. The character set&apos;s letters, digits, signs and Cyrillic are derived from the public-domain X11 misc-fixed 5x8 font (Debian package xfonts-base); its symbols, line pieces, mosaics and game pieces are QEL&apos;s own.&lt;/p&gt;&lt;p&gt;Built with Qt %2 (GNU LGPL version 3).&lt;/p&gt;</source>
        <translation>&lt;p&gt;&lt;b&gt;QEL %1&lt;/b&gt;&lt;br&gt;Эмулятор домашнего компьютера на 8080: процессор Intel 8080, 56 КБ ОЗУ, контроллер ЭЛТ 8275 и порт клавиатуры 8255.&lt;/p&gt;&lt;p&gt;ПЗУ монитора, примеры программ и знакогенератор — собственная работа QEL. Буквы, цифры, знаки и кириллица знакогенератора основаны на шрифте X11 misc-fixed 5x8, находящемся в общественном достоянии (пакет Debian xfonts-base); символы, элементы рамок, мозаика и игровые фигуры — собственные.&lt;/p&gt;&lt;p&gt;Собрано с Qt %2 (GNU LGPL, версия 3).&lt;/p&gt;</translation>
    </message>
    <message>
        <source>The %1 file %2 is gone; the built-in one is used.</source>
        <translation>Не найден файл %2 (%1); используется встроенный.</translation>
    </message>
    <message>
        <source>Choose the ROM image</source>
        <translation>Выбор образа ПЗУ</translation>
    </message>
    <message>
        <source>Choose the character set image</source>
        <translation>Выбор образа знакогенератора</translation>
    </message>
    <message>
        <source>Save snapshot</source>
        <translation>Сохранить состояние</translation>
    </message>
    <message>
        <source>Load snapshot</source>
        <translation>Загрузить состояние</translation>
    </message>
    <message>
        <source>Save snapshot to a file…</source>
        <translation>Сохранить состояние в файл…</translation>
    </message>
    <message>
        <source>Load snapshot from a file…</source>
        <translation>Загрузить состояние из файла…</translation>
    </message>
    <message>
        <source>QEL snapshot (*.qelsnap);;All files (*)</source>
        <translation>Состояние машины QEL (*.qelsnap);;Все файлы (*)</translation>
    </message>
    <message>
        <source>Snapshot saved: %1</source>
        <translation>Состояние сохранено: %1</translation>
    </message>
    <message>
        <source>Snapshot loaded: %1</source>
        <translation>Состояние загружено: %1</translation>
    </message>
    <message>
        <source>The settings file %1 is not a regular file; it is left alone, and nothing is remembered this time.</source>
        <translation>Файл настроек %1 — не обычный файл; он не тронут, и в этот раз ничего не запоминается.</translation>
    </message>
    <message>
        <source>Record a movie…</source>
        <translation>Записать фильм…</translation>
    </message>
    <message>
        <source>Play a movie…</source>
        <translation>Воспроизвести фильм…</translation>
    </message>
    <message>
        <source>Save the movie</source>
        <translation>Сохранить фильм</translation>
    </message>
    <message>
        <source>Play a movie</source>
        <translation>Воспроизвести фильм</translation>
    </message>
    <message>
        <source>QEL movie (*.qelmov);;All files (*)</source>
        <translation>Фильм QEL (*.qelmov);;Все файлы (*)</translation>
    </message>
    <message>
        <source>Playing the movie %1</source>
        <translation>Воспроизводится фильм %1</translation>
    </message>
    <message>
        <source> · Esc cancels</source>
        <translation> · Esc — отмена</translation>
    </message>
    <message>
        <source>Gone, so removed from the recent games: %1</source>
        <translation>Файлов больше нет, убраны из недавних игр: %1</translation>
    </message>
    <message>
        <source>%1 is gone: removed from the recent games</source>
        <translation>Файла %1 больше нет: он убран из недавних игр</translation>
    </message>
    <message>
        <source>Volume %1 %, sound muted</source>
        <translation>Громкость %1 %, звук выключен</translation>
    </message>
    <message>
        <source>Copy the screen as text</source>
        <translation>Копировать экран как текст</translation>
    </message>
    <message>
        <source>Paste as typing</source>
        <translation>Вставить, набрав на клавиатуре</translation>
    </message>
    <message>
        <source>Dark border</source>
        <translation>Тёмная рамка</translation>
    </message>
    <message>
        <source>Debugger…</source>
        <translation>Отладчик…</translation>
    </message>
    <message>
        <source>The menu (a right click opens it too)</source>
        <translation>Меню (открывается и правой кнопкой мыши)</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Выход</translation>
    </message>
    <message>
        <source>&lt;table cellspacing=2&gt;&lt;tr&gt;&lt;td colspan=4&gt;&lt;b&gt;The machine&apos;s keys&lt;/b&gt;&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;Letters, digits, Space, Enter, Backspace, arrows&lt;/td&gt;&lt;td colspan=3&gt;the machine&apos;s own keys&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;F1-F4&lt;/td&gt;&lt;td colspan=3&gt;the machine&apos;s F1-F4&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;Esc&lt;/td&gt;&lt;td colspan=3&gt;restart the monitor (memory kept)&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;F5 / F6&lt;/td&gt;&lt;td colspan=3&gt;show / hide the key code and key matrix&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;F7 / F8&lt;/td&gt;&lt;td colspan=3&gt;slower / faster (steps of 1.1)&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td colspan=4&gt;&lt;b&gt;The window&apos;s keys&lt;/b&gt; (they never reach the machine)&lt;/td&gt;&lt;/tr&gt;</source>
        <translation>&lt;table cellspacing=2&gt;&lt;tr&gt;&lt;td colspan=4&gt;&lt;b&gt;Клавиши машины&lt;/b&gt;&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;Буквы, цифры, пробел, Enter, Backspace, стрелки&lt;/td&gt;&lt;td colspan=3&gt;те же клавиши машины&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;F1-F4&lt;/td&gt;&lt;td colspan=3&gt;F1-F4 машины&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;Esc&lt;/td&gt;&lt;td colspan=3&gt;перезапуск монитора (память сохраняется)&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;F5 / F6&lt;/td&gt;&lt;td colspan=3&gt;показать / скрыть код клавиши и матрицу клавиатуры&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;F7 / F8&lt;/td&gt;&lt;td colspan=3&gt;медленнее / быстрее (шаг 1,1)&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td colspan=4&gt;&lt;b&gt;Клавиши окна&lt;/b&gt; (в машину не попадают)&lt;/td&gt;&lt;/tr&gt;</translation>
    </message>
    <message>
        <source>&lt;td&gt;Ctrl+Backspace, held&lt;/td&gt;&lt;td&gt;rewind: the picture runs backwards&lt;/td&gt;</source>
        <translation>&lt;td&gt;Ctrl+Backspace, удерживать&lt;/td&gt;&lt;td&gt;перемотка назад: картинка идёт вспять&lt;/td&gt;</translation>
    </message>
    <message>
        <source>In the menu as well: %1</source>
        <translation>Ещё в меню: %1</translation>
    </message>
    <message>
        <source>A game dropped on the window or named on the command line loads and starts by itself.</source>
        <translation>Игра, перетащенная в окно или указанная в командной строке, загружается и запускается сама.</translation>
    </message>
    <message>
        <source>Zoom %1×: %2× does not fit the screen</source>
        <translation>Масштаб %1×: %2× не помещается на экране</translation>
    </message>
    <message>
        <source>The movie just recorded has not been written anywhere. Drop it?</source>
        <translation>Только что записанный фильм ещё никуда не записан. Выбросить его?</translation>
    </message>
    <message>
        <source>Record a movie</source>
        <translation>Запись фильма</translation>
    </message>
    <message>
        <source>Stop recording</source>
        <translation>Остановить запись</translation>
    </message>
    <message>
        <source>Recording a movie: %1</source>
        <translation>Идёт запись фильма: %1</translation>
    </message>
    <message>
        <source>Movie recorded: %1</source>
        <translation>Фильм записан: %1</translation>
    </message>
    <message>
        <source>The movie was not kept</source>
        <translation>Фильм не сохранён</translation>
    </message>
    <message>
        <source>Save to the last slot</source>
        <translation>Сохранить в последнюю ячейку</translation>
    </message>
    <message>
        <source>Load the last slot</source>
        <translation>Загрузить последнюю ячейку</translation>
    </message>
    <message>
        <source>Save-state slots…</source>
        <translation>Ячейки состояний…</translation>
    </message>
    <message>
        <source>Saved to slot %1: %2</source>
        <translation>Сохранено в ячейку %1: %2</translation>
    </message>
    <message>
        <source>Slot %1 is empty: Ctrl+S saves into it</source>
        <translation>Ячейка %1 пуста: Ctrl+S сохраняет в неё</translation>
    </message>
    <message>
        <source>Slot %1 loaded: %2</source>
        <translation>Ячейка %1 загружена: %2</translation>
    </message>
    <message>
        <source>Game library…</source>
        <translation>Библиотека игр…</translation>
    </message>
    <message>
        <source>Examples</source>
        <translation>Примеры</translation>
    </message>
    <message>
        <source>Language: %1</source>
        <translation>Язык: %1</translation>
    </message>
    <message>
        <source>Settings…</source>
        <translation>Настройки…</translation>
    </message>
    <message>
        <source>The settings could not be written to %1: they hold until QEL closes</source>
        <translation>Настройки не удалось записать в %1: они действуют, пока QEL не закрыт</translation>
    </message>
</context>
<context>
    <name>qel::TSettingsDialog</name>
    <message>
        <source>Backspace</source>
        <translation>Забой</translation>
    </message>
    <message>
        <source>Tab</source>
        <translation>Табуляция</translation>
    </message>
    <message>
        <source>Enter</source>
        <translation>Ввод</translation>
    </message>
    <message>
        <source>Shift</source>
        <translation>Шифт</translation>
    </message>
    <message>
        <source>Alt</source>
        <translation>Альт</translation>
    </message>
    <message>
        <source>Caps Lock</source>
        <translation>Фиксация регистра</translation>
    </message>
    <message>
        <source>Esc</source>
        <translation>Выход (Esc)</translation>
    </message>
    <message>
        <source>Space</source>
        <translation>Пробел</translation>
    </message>
    <message>
        <source>Page Up</source>
        <translation>Страница вверх</translation>
    </message>
    <message>
        <source>Page Down</source>
        <translation>Страница вниз</translation>
    </message>
    <message>
        <source>End</source>
        <translation>Конец</translation>
    </message>
    <message>
        <source>Home</source>
        <translation>Начало</translation>
    </message>
    <message>
        <source>Left</source>
        <translation>Влево</translation>
    </message>
    <message>
        <source>Up</source>
        <translation>Вверх</translation>
    </message>
    <message>
        <source>Right</source>
        <translation>Вправо</translation>
    </message>
    <message>
        <source>Down</source>
        <translation>Вниз</translation>
    </message>
    <message>
        <source>Insert</source>
        <translation>Вставка</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удаление</translation>
    </message>
    <message>
        <source>Keypad %1</source>
        <translation>Цифровая %1</translation>
    </message>
    <message>
        <source>key %1</source>
        <translation>клавиша %1</translation>
    </message>
    <message>
        <source>column %1, row %2</source>
        <translation>столбец %1, строка %2</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Настройки</translation>
    </message>
    <message>
        <source>Picture</source>
        <translation>Изображение</translation>
    </message>
    <message>
        <source>Sound</source>
        <translation>Звук</translation>
    </message>
    <message>
        <source>Keyboard</source>
        <translation>Клавиатура</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Язык</translation>
    </message>
    <message>
        <source>Keep aspect (whole multiples, letterboxed)</source>
        <translation>Сохранять пропорции (целые кратные, с полями)</translation>
    </message>
    <message>
        <source>Dark border</source>
        <translation>Тёмная рамка</translation>
    </message>
    <message>
        <source>Smooth scaling</source>
        <translation>Сглаженное масштабирование</translation>
    </message>
    <message>
        <source>CRT: scan lines</source>
        <translation>ЭЛТ: строки развёртки</translation>
    </message>
    <message>
        <source>CRT: soft glow</source>
        <translation>ЭЛТ: мягкое свечение</translation>
    </message>
    <message>
        <source>CRT: curved tube</source>
        <translation>ЭЛТ: выпуклый кинескоп</translation>
    </message>
    <message>
        <source>The look is the window&apos;s own: screenshots and movies keep the machine&apos;s frame.</source>
        <translation>Это вид только в окне: снимки экрана и фильмы сохраняют кадр машины как есть.</translation>
    </message>
    <message>
        <source>Volume</source>
        <translation>Громкость</translation>
    </message>
    <message>
        <source>Mute</source>
        <translation>Без звука</translation>
    </message>
    <message>
        <source>Give a key of your keyboard another key of the machine: press Catch, then the key, choose the machine&apos;s key and press Give.</source>
        <translation>Назначьте клавише вашей клавиатуры другую клавишу машины: нажмите «Поймать», затем саму клавишу, выберите клавишу машины и нажмите «Назначить».</translation>
    </message>
    <message>
        <source>Catch</source>
        <translation>Поймать</translation>
    </message>
    <message>
        <source>(no key)</source>
        <translation>(нет клавиши)</translation>
    </message>
    <message>
        <source>Give</source>
        <translation>Назначить</translation>
    </message>
    <message>
        <source>Your key</source>
        <translation>Ваша клавиша</translation>
    </message>
    <message>
        <source>The machine&apos;s key</source>
        <translation>Клавиша машины</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Убрать</translation>
    </message>
    <message>
        <source>Restore defaults</source>
        <translation>Вернуть как было</translation>
    </message>
    <message>
        <source>press a key…</source>
        <translation>нажмите клавишу…</translation>
    </message>
    <message>
        <source>As the system</source>
        <translation>Как в системе</translation>
    </message>
    <message>
        <source>Gamepad</source>
        <translation>Геймпад</translation>
    </message>
    <message>
        <source>A gamepad&apos;s d-pad (or stick) gives the arrows, its first button Space and its second Enter; the buttons below give the keys you pick. Pads may be plugged in at any time.</source>
        <translation>Крестовина геймпада (или стик) — это стрелки, его первая кнопка — пробел, вторая — Enter; кнопкам ниже можно назначить клавиши по выбору. Геймпад можно подключить в любой момент.</translation>
    </message>
    <message>
        <source>(none)</source>
        <translation>(нет)</translation>
    </message>
    <message>
        <source>Button %1</source>
        <translation>Кнопка %1</translation>
    </message>
    <message>
        <source>The desktop&apos;s choice</source>
        <translation>Как выбрано на рабочем столе</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>Устройство</translation>
    </message>
    <message>
        <source>%1 ms</source>
        <translation>%1 мс</translation>
    </message>
    <message>
        <source>Latency</source>
        <translation>Задержка</translation>
    </message>
</context>
<context>
    <name>qel::TSlotsDialog</name>
    <message>
        <source>Slot %1 · empty</source>
        <translation>Ячейка %1 · пусто</translation>
    </message>
    <message>
        <source>Slot %1
%2</source>
        <translation>Ячейка %1
%2</translation>
    </message>
    <message>
        <source>Slot %1 · %2
%3</source>
        <translation>Ячейка %1 · %2
%3</translation>
    </message>
    <message>
        <source>Save-state slots</source>
        <translation>Ячейки состояний</translation>
    </message>
    <message>
        <source>Save here</source>
        <translation>Сохранить сюда</translation>
    </message>
    <message>
        <source>Load</source>
        <translation>Загрузить</translation>
    </message>
</context>
</TS>
