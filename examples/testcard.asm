; SPDX-License-Identifier: MIT
; =====================================================================
; TESTCARD: a full-screen picture to check the display against.
;
; It writes screen memory directly (the monitor's text window is not
; used) and shows:
;   rows  2-17  all 128 codes of each of the 8 character banks, each
;               bank chosen by a field attribute code
;   rows 19-22  underline, reverse video and blinking, alone and
;               together, on text and on graphics, and fields that end
;               at a code from C0-FF
;   rows 23-27  a box with live readouts, and shapes that join up
;               across cells (discs, shades, bars, mosaics)
;   rows 28-29  a ruler of the 78 columns; the cursor runs along it
;               with Load Cursor, timed by the CRT controller's frame
;               flag, and the box shows the column it is in. At each
;               end it turns and takes the next of the four cursor
;               formats (a Reset of the CRT controller with the same
;               geometry): 0 blinking block, 1 blinking underline (the
;               monitor's), 2 steady block, 3 steady underline
; Any key goes back to the monitor.
;
; Load and run it from the monitor with I, then G.
; =====================================================================

        INCLUDE "../resources/machine.inc" ; the machine, written down once

B1SP    EQU     1AH             ; a blank in bank 1 (its 20 is a line)
B5SP    EQU     30H             ; a blank in bank 5 (a cell with no border)

; Where the cursor runs, and the readouts in the box.
CURROW  EQU     29
CURTXT  EQU     VIDEO+24*COLS+18 ; "CURSOR COLUMN nn"
FMTTXT  EQU     VIDEO+25*COLS+18 ; "CURSOR FORMAT n"
FRMTXT  EQU     VIDEO+26*COLS+16 ; "FRAME FLAGS nnnn"

        ORG     0

START:  CALL    MON_DSPINI      ; the monitor's 78 x 30 setup, screen clear
        CALL    WAITUP          ; let go of the Enter that started us
        LXI     H,CARD          ; the fixed parts of the picture
        CALL    DRAW
        CALL    BANKS           ; the 8 character banks
        CALL    RULER

; The main loop runs once per frame: it counts frames, moves the cursor
; every second frame and looks for a key.
MAIN:   CALL    FRAME
        LHLD    FRAMES          ; count the frame flags seen
        INX     H
        SHLD    FRAMES
        XCHG
        LXI     H,FRMTXT
        MOV     A,D
        CALL    HEXOUT
        MOV     A,E
        CALL    HEXOUT
        LDA     TICK
        DCR     A
        STA     TICK
        CZ      STEP            ; every second frame
        CALL    ANYKEY
        JZ      MAIN
        CALL    WAITUP          ; so that the monitor does not see it
        JMP     MON_DSPINI      ; clear the screen; its RET takes us back

; STEP: moves the cursor one cell along the ruler, turning at the ends,
; and shows its column in the box.
STEP:   MVI     A,2
        STA     TICK
        LDA     CURDIR
        MOV     B,A
        LDA     CURCOL
        ADD     B               ; one cell on
        CPI     COLS            ; 0-77 is on the screen (-1 reads as FF)
        JC      STSET
        MOV     A,B             ; off an end: turn round
        CMA
        INR     A
        STA     CURDIR
        CALL    FORMAT          ; and show the next cursor format
        LDA     CURDIR
        MOV     B,A
        LDA     CURCOL
        ADD     B
STSET:  STA     CURCOL
        LXI     H,CURTXT
        CALL    DECOUT
        MVI     A,LDCUR         ; Load Cursor: the column counted from 1,
        STA     CRTCMD          ; then the row counted from 0
        LDA     CURCOL
        INR     A
        STA     CRTPAR
        MVI     A,CURROW
        STA     CRTPAR
        RET

; FORMAT: takes the next cursor format. The format is the Reset
; command's fourth parameter, so all four are given again: 78
; characters, 30 rows, underline on line 10 of 10, and the format in
; bits 5-4. The display keeps running through a Reset.
FORMAT: LDA     CURFMT
        INR     A
        ANI     3
        STA     CURFMT
        ADI     '0'
        STA     FMTTXT
        XRA     A               ; Reset
        STA     CRTCMD
        MVI     A,4DH           ; 77 + 1 characters a row
        STA     CRTPAR
        MVI     A,1DH           ; 29 + 1 rows
        STA     CRTPAR
        MVI     A,99H           ; underline on line 9 + 1, 9 + 1 lines
        STA     CRTPAR
        LDA     CURFMT
        RLC
        RLC
        RLC
        RLC
        ORI     0C9H            ; the monitor's other bits
        STA     CRTPAR
        RET

        INCLUDE "screen.inc"    ; CELL DRAW HEXOUT NOCUR FRAME ANYKEY WAITUP

; ---------------------------------------------------------------------
; Drawing
; ---------------------------------------------------------------------

; DIGITS: splits A (0-99) into two decimal digits: B tens, A units.
DIGITS: MVI     B,'0'-1
DGTEN:  INR     B               ; count the tens ...
        SUI     10
        JNC     DGTEN           ; ... until A goes below 0
        ADI     '0'+10          ; the units, as a digit
        RET

; DECOUT: writes A (0-99) as two decimal digits at HL.
DECOUT: CALL    DIGITS
        MOV     M,B
        INX     H
        MOV     M,A
        RET

; BANKS: rows 2-17, two rows per bank of 64 codes each:
;   80 "b:c0 " bank-attribute code code ... code F1 name
BANKS:  XRA     A
        STA     BANK
BKNEXT: LDA     BANK
        ADD     A
        ADI     2               ; the bank's first row: 2 + 2 * bank
        MOV     B,A
        MVI     C,0
        CALL    CELL
        MVI     E,0             ; codes 00-3F in the first row
        CALL    BKROW
        MVI     E,40H           ; and 40-7F in the second
        CALL    BKROW
        LDA     BANK
        INR     A
        STA     BANK
        CPI     8
        JNZ     BKNEXT
        RET

; BKROW: one row of bank BANK from code E at HL; HL ends on the next row.
BKROW:  MVI     M,ATTR          ; plain text for the label
        INX     H
        LDA     BANK
        ADI     '0'
        MOV     M,A             ; "b:c0 "
        INX     H
        MVI     M,':'
        INX     H
        MOV     A,E
        RRC
        RRC
        RRC
        RRC
        ADI     '0'             ; "0" or "4"
        MOV     M,A
        INX     H
        MVI     M,'0'
        INX     H
        MVI     M,' '
        INX     H
        PUSH    H               ; the bank's attribute code from BKATTR
        LDA     BANK
        MOV     C,A
        MVI     B,0
        LXI     H,BKATTR
        DAD     B
        MOV     A,M
        POP     H
        MOV     M,A
        INX     H
        MVI     B,64            ; the 64 codes
BKCODE: MOV     M,E
        INX     H
        INR     E
        DCR     B
        JNZ     BKCODE
        MVI     M,0F1H          ; end the field: what follows is plain
        INX     H
        MOV     A,E             ; E is 40 after the first row
        CPI     40H
        JZ      BKNAM
        LXI     B,6             ; the second row: the screen is blank
        DAD     B               ; there already
        RET
BKNAM:  PUSH    H               ; the bank's name: 6 characters
        LDA     BANK
        ADD     A
        MOV     C,A
        ADD     A
        ADD     C               ; bank * 6
        MOV     C,A
        MVI     B,0
        LXI     H,BKNAME
        DAD     B
        XCHG                    ; DE = the name
        POP     H
        MVI     B,6
BKNMLP: LDAX    D
        MOV     M,A
        INX     H
        INX     D
        DCR     B
        JNZ     BKNMLP
        RET

; RULER: rows 28 and 29 number the columns: tens above, units below.
RULER:  LXI     H,VIDEO+28*COLS
        LXI     D,VIDEO+29*COLS
        MVI     C,0             ; the column
RULOOP: MOV     A,C
        CALL    DIGITS
        MOV     M,B             ; tens
        STAX    D               ; units
        INX     H
        INX     D
        INR     C
        MOV     A,C
        CPI     COLS
        JNZ     RULOOP
        RET

; ---------------------------------------------------------------------
; Variables
; ---------------------------------------------------------------------
FRAMES: DW      0               ; frame flags seen
TICK:   DB      2               ; frames until the cursor moves
CURCOL: DB      0               ; the cursor's column, 0-77
CURDIR: DB      1               ; +1 right, -1 (FF) left
CURFMT: DB      1               ; the cursor format the monitor set
BANK:   DB      0

BKATTR: DB      ATTR,ATTR+BANK1,ATTR+BANK2,ATTR+BANK3
        DB      ATTR+BANK4,ATTR+BANK5,ATTR+BANK6,ATTR+BANK7
BKNAME: DB      ' MAIN ',' KOI8 ',' 2X3  ',' 2X4  '
        DB      ' 2X4+ ',' FILLS',' BOLD ',' GAME '

;---------------------------------------------------------------------
; The screen script: row, column, the codes to store, 0.
;---------------------------------------------------------------------
CARD:   DB      0,0,ATTR+RV+BANK6       ; the title bar: bold, reversed
        DB      ' QEL TEST CARD   78 X 30                     '
        DB      'ANY KEY RETURNS TO THE MONITOR ',ENDF,0

; Each attribute alone and together; the code is shown in each field.
        DB      19,0,ATTR,' PLAIN 80 ',ATTR+UL,' UNDERLINE A0 '
        DB      ATTR+RV,' REVERSE 90 ',ATTR+BL,' BLINK 82 '
        DB      ATTR+UL+RV,' U+R B0 ',ENDF,0
        DB      20,0,ATTR+UL+BL,' U+B A2 ',ATTR+RV+BL,' R+B 92 '
        DB      ATTR+UL+RV+BL,' U+R+B B2 '
        DB      ATTR+RV+BANK1,B1SP,70H,72H,69H,77H,65H,74H,B1SP ; KOI8 "PRIVET"
        DB      ATTR+UL+BANK6,' BOLD ',ATTR+BL+BANK7,13H,12H,1DH,ENDF,0

; The same attributes on graphics of other banks.
        DB      21,0,ATTR,' ON GRAPHICS:'
        DB      ATTR+RV+BANK2,01H,02H,04H,08H,10H,20H,15H,2AH
        DB      ATTR+UL+BANK5,6AH,68H,6BH,69H
        DB      ATTR+RV+BL+BANK7,2CH,30H,30H,31H,08H
        DB      ATTR+UL+RV+BANK3,09H,06H,0FH,30H,ENDF,0

; A code from C0 up ends a field: the cells after it are plain again.
        DB      22,0,ATTR+RV,' REVERSE UNTIL F1 ',0F1H,' PLAIN '
        DB      ATTR+UL+BANK6,' BOLD+U UNTIL C0 ',0C0H,' PLAIN '
        DB      ATTR+RV+BL,' UNTIL FF ',0FFH,' PLAIN',0

; The box (bank 1 double lines) with the readouts.
        DB      23,0,ATTR+BANK1,25H
        DB      20H,20H,20H,20H,20H,20H,20H,20H,20H,20H,20H
        DB      20H,20H,20H,20H,20H,20H,20H,20H,20H,20H,20H
        DB      28H,ENDF,0
        DB      24,0,ATTR+BANK1,21H,ATTR,' CURSOR COLUMN 00   '
        DB      ATTR+BANK1,21H,ENDF,0
        DB      25,0,ATTR+BANK1,21H,ATTR,' CURSOR FORMAT 1    '
        DB      ATTR+BANK1,21H,ENDF,0
        DB      26,0,ATTR+BANK1,21H,ATTR,' FRAME FLAGS 0000   '
        DB      ATTR+BANK1,21H,ENDF,0
        DB      27,0,ATTR+BANK1,2BH
        DB      20H,20H,20H,20H,20H,20H,20H,20H,20H,20H,20H
        DB      20H,20H,20H,20H,20H,20H,20H,20H,20H,20H,20H
        DB      2EH,ENDF,0

; Shapes that join across cells: a large disc and circle over 2 x 2
; cells, shades, bars growing from the bottom and the top, triangles,
; fills from the left and right, and small shapes (bank 5).
        DB      24,27,ATTR+BANK5,70H,71H,B5SP,74H,75H,B5SP
        DB      01H,02H,03H,04H,05H,06H,07H,08H,B5SP
        DB      10H,11H,12H,13H,14H,15H,16H,17H,B5SP
        DB      64H,65H,66H,67H,B5SP
        DB      68H,69H,6AH,6BH,6CH,6DH,6EH,6FH,ENDF,0
        DB      25,27,ATTR+BANK5,72H,73H,B5SP,76H,77H,B5SP
        DB      08H,07H,06H,05H,04H,03H,02H,01H,B5SP
        DB      18H,19H,1AH,1BH,1CH,1DH,1EH,1FH,B5SP
        DB      20H,21H,22H,23H,B5SP
        DB      24H,25H,26H,27H,28H,29H,2AH,2BH,ENDF,0
; Heavy box pieces and bold text (bank 6), chess men and dice (bank 7).
        DB      26,27,ATTR+BANK6,01H,02H,03H,04H,05H,06H,07H,08H
        DB      09H,0AH,0BH,0CH,0DH,0EH,0FH,1FH,' BOLD'
        DB      ATTR+BANK7,60H,61H,62H,63H,64H,65H,66H,67H,68H
        DB      69H,6AH,6BH,6CH,6DH,6EH,6FH,70H,71H,ENDF,0
; Mosaics: 2 x 3 (bank 2), 2 x 4 (banks 3 and 4), blocks (bank 1).
        DB      27,27,ATTR+BANK2,01H,03H,07H,0FH,1FH,3FH,3EH,3CH,38H,30H,20H
        DB      ATTR+BANK3,01H,03H,0FH,3FH,7FH,ATTR+BANK4,7FH
        DB      ATTR+BANK1,10H,11H,12H,0DH,0BH,0CH,0EH,0FH,ENDF,0
        DB      0FFH

        END     START
