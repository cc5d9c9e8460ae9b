<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>qel::TDebuggerWindow</name>
    <message>
        <source>none</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>characters/row %1  rows %2  lines/row %3
underline line %4  cursor format %5
cursor column %6  row %7
command %8  parameters %9  reads %10
IE %11  IR %12  LP %13  IC %14  VE %15</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>QEL debugger</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Registers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Instruction</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>go to: address, register or name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>write here: 3E 05 or &apos;TEXT&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Run</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pause</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Step into (F11)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Step over (F10)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Step out (Shift+F11)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Run to cursor (Ctrl+F10)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Memory</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stack</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Key matrix</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CRT controller</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Running</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paused</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Breakpoint %1 at %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Watchpoint %1: read of %2 by the instruction at %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Watchpoint %1: write to %2 by the instruction at %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stopped at %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>column %1: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Step back (Ctrl+F11)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Back to hit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Last write…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nothing earlier is kept</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>One instruction back, at %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No breakpoint or watchpoint was met in the time kept</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Last write</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Address (hex or a name):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not an address or a known name: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 was not written in the time kept</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 was last written by the instruction at %2, tick %3; before it: %4</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not an address, a register or a known name: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is not a character the machine types (space to ~)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is not a byte: two hex digits, 00 to FF</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nothing to write: hex bytes (3E 05) or text in quotes (&apos;TEXT&apos;)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1-%2 reaches the ROM (E000-FFFF): nothing written</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cycles %1   frames %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>execute</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>read</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>write</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Points</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Step line (Ctrl+F12)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>address, FIRST-LAST or name, then ,x ,r ,w or ,rw; or FILE:LINE</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>On</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kind</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Where</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hits</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Source: no line map (GAME.map beside the game)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stepped to %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No line map is loaded (GAME.map beside the game)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No code at or after line %1 of %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is no file of the line map</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Source: no line placed %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>(%1 cannot be read)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Source: %1, line %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>qel::TFileDialog</name>
    <message>
        <source>There is no file %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is there already. Replace it?</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>qel::TForm1</name>
    <message>
        <source>Screen copied as text</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Load a block from tape</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save a block to tape</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sound lost: the sound server has gone; it comes back with the server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sound is back</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>qel::TLibraryDialog</name>
    <message>
        <source>Game library</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Folder…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Run</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The library&apos;s folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The recent games. Folder… adds the games of a folder of your choice.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The recent games and those in %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>qel::TPlayer</name>
    <message>
        <source>ROM image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>character set</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1; the built-in one is used.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Speed ×%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> (reached ×%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot make the folder %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot write %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open and run a game…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recent games</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pause</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Speed 1×</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hard reset</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Screenshot</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Full screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zoom %1×</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep aspect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mute</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Volume down</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Volume up</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keys…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About QEL…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zoom</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sound</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Machine images</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ROM image file…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Character set file…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Built-in ROM and character set</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Built-in images from the next start</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Language</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>As the system</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open a game</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paused — Pause or Ctrl+P resumes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Running</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Screenshot saved: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 — loads at the next I</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sound off</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sound on</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Volume %1 %</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 from the next start</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keys</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About QEL</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;p&gt;&lt;b&gt;QEL %1&lt;/b&gt;&lt;br&gt;An emulator of an 8080 home computer: an Intel 8080, 56 KB of RAM, an 8275 CRT controller and an 8255 keyboard port.&lt;/p&gt;&lt;p&gt;The monitor ROM, the example programs and the character set are QEL&apos;s own work. The character set&apos;s letters, digits, signs and Cyrillic are derived from the public-domain X11 misc-fixed 5x8 font (Debian package xfonts-base); its symbols, line pieces, mosaics and game pieces are QEL&apos;s own.&lt;/p&gt;&lt;p&gt;Built with Qt %2 (GNU LGPL version 3).&lt;/p&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The %1 file %2 is gone; the built-in one is used.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose the ROM image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose the character set image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save snapshot</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Load snapshot</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save snapshot to a file…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Load snapshot from a file…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>QEL snapshot (*.qelsnap);;All files (*)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Snapshot saved: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Snapshot loaded: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The settings file %1 is not a regular file; it is left alone, and nothing is remembered this time.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Record a movie…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Play a movie…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save the movie</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Play a movie</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>QEL movie (*.qelmov);;All files (*)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Playing the movie %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> · Esc cancels</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Gone, so removed from the recent games: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is gone: removed from the recent games</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Volume %1 %, sound muted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy the screen as text</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paste as typing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dark border</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Debugger…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The menu (a right click opens it too)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;table cellspacing=2&gt;&lt;tr&gt;&lt;td colspan=4&gt;&lt;b&gt;The machine&apos;s keys&lt;/b&gt;&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;Letters, digits, Space, Enter, Backspace, arrows&lt;/td&gt;&lt;td colspan=3&gt;the machine&apos;s own keys&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;F1-F4&lt;/td&gt;&lt;td colspan=3&gt;the machine&apos;s F1-F4&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;Esc&lt;/td&gt;&lt;td colspan=3&gt;restart the monitor (memory kept)&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;F5 / F6&lt;/td&gt;&lt;td colspan=3&gt;show / hide the key code and key matrix&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;F7 / F8&lt;/td&gt;&lt;td colspan=3&gt;slower / faster (steps of 1.1)&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td colspan=4&gt;&lt;b&gt;The window&apos;s keys&lt;/b&gt; (they never reach the machine)&lt;/td&gt;&lt;/tr&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;td&gt;Ctrl+Backspace, held&lt;/td&gt;&lt;td&gt;rewind: the picture runs backwards&lt;/td&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>In the menu as well: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A game dropped on the window or named on the command line loads and starts by itself.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zoom %1×: %2× does not fit the screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The movie just recorded has not been written anywhere. Drop it?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Record a movie</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop recording</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recording a movie: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Movie recorded: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The movie was not kept</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save to the last slot</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Load the last slot</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save-state slots…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saved to slot %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Slot %1 is empty: Ctrl+S saves into it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Slot %1 loaded: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Game library…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Examples</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Language: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The settings could not be written to %1: they hold until QEL closes</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>qel::TSettingsDialog</name>
    <message>
        <source>Backspace</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tab</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shift</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Alt</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Caps Lock</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Esc</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Space</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Page Up</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Page Down</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>End</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Home</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Left</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Up</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Right</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Down</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Insert</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keypad %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>key %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>column %1, row %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Picture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sound</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keyboard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Language</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep aspect (whole multiples, letterboxed)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dark border</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Smooth scaling</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CRT: scan lines</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CRT: soft glow</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CRT: curved tube</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The look is the window&apos;s own: screenshots and movies keep the machine&apos;s frame.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Volume</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mute</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Give a key of your keyboard another key of the machine: press Catch, then the key, choose the machine&apos;s key and press Give.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Catch</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>(no key)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Give</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The machine&apos;s key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restore defaults</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>press a key…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>As the system</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Gamepad</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A gamepad&apos;s d-pad (or stick) gives the arrows, its first button Space and its second Enter; the buttons below give the keys you pick. Pads may be plugged in at any time.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>(none)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Button %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The desktop&apos;s choice</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 ms</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Latency</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>qel::TSlotsDialog</name>
    <message>
        <source>Slot %1 · empty</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Slot %1
%2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Slot %1 · %2
%3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save-state slots</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save here</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Load</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
