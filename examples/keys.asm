; SPDX-License-Identifier: MIT
; =====================================================================
; KEYS: a keyboard tester that reads the key matrix itself.
;
; The keyboard is a matrix of 8 columns by 8 rows on the 8255 port:
; a byte written to port A (D900) selects columns, a 0 bit for each
; selected one, and a read of port B (D901) gives the rows of the
; selected columns, a 0 bit for each key held down.
;
; The program selects one column at a time, once per frame, and shows
; the whole matrix as an 8 x 8 grid: a key held down now is shown
; reversed, a key pressed since the start underlined. Each cell is
; named after the code the monitor's own key table (KEYTAB in the ROM)
; gives that position, so the grid shows every key the machine has and
; leaves blank the positions where there is none. Under the grid are
; the bytes that select each column and the bytes read back, and below
; them the last key pressed: its column and row, the two port bytes
; that found it and the code the monitor gives it. Enter and Backspace
; held together return to the monitor.
;
; Load and run it from the monitor with I, then G.
; =====================================================================

        INCLUDE "../resources/machine.inc" ; the machine, written down once

; The grid: matrix row r is screen row GRIDROW + r; matrix column c
; takes the 5 cells from GRIDCOL + 5c: an attribute code that shows
; the key's state and its 4-character name.
GRIDROW EQU     6
GRIDCOL EQU     13
GRID    EQU     VIDEO+GRIDROW*COLS+GRIDCOL
PORTB   EQU     VIDEO+16*COLS+GRIDCOL+2 ; port B bytes, under the grid
LASTCOL EQU     VIDEO+18*COLS+34        ; the last key: its column,
LASTROW EQU     VIDEO+18*COLS+41        ; its row,
LASTNM  EQU     VIDEO+18*COLS+48        ; its name,
LASTPA  EQU     VIDEO+19*COLS+27        ; the port A byte that selects it,
LASTPB  EQU     VIDEO+20*COLS+27        ; the port B byte read then,
LASTCD  EQU     VIDEO+21*COLS+27        ; and the monitor's code for it

        ORG     0

START:  CALL    MON_DSPINI      ; a clear screen
        CALL    NOCUR           ; and no cursor
        CALL    WAITUP          ; let go of the Enter that started us
        LXI     H,TEXTS
        CALL    DRAW
        CALL    NAMES

; Once per frame: read the eight columns, update the grid and the
; readouts, and stop when Enter and Backspace are both down.
MAIN:   CALL    FRAME
        CALL    SCAN
        CALL    SHOW
        LDA     KCOLS+4*KC_EDIT+1 ; the keys down in Enter's column
        ANI     KR_ENTER+KR_BKSP
        CPI     KR_ENTER+KR_BKSP
        JNZ     MAIN
        CALL    WAITUP          ; so that the monitor does not see them
        JMP     MON_DSPINI      ; clear the screen; its RET goes back

; ---------------------------------------------------------------------
; The matrix. KCOLS keeps 4 bytes per column: the port B byte as read,
; the keys down now (1 bits), the keys seen down since the start, and
; one spare.
; ---------------------------------------------------------------------

; SCAN: reads the columns one at a time, then works out which keys are
; down, which have been seen, and which went down since the last scan.
SCAN:   LXI     H,KCOLS
        MVI     B,0FEH          ; select column 0 first
SCREAD: MOV     A,B
        STA     KBDCOL          ; select this column alone ...
        LDA     KBDROW          ; ... and read its rows
        MOV     M,A
        INX     H
        INX     H
        INX     H
        INX     H
        MOV     A,B
        RLC                     ; the 0 bit moves to the next column
        MOV     B,A
        JC      SCREAD          ; until it has passed column 7

        LXI     H,KCOLS
        MVI     C,0             ; the column
SCKEYS: MOV     A,M             ; the port B byte
        CMA
        MOV     D,A             ; D = the keys down now
        INX     H
        MOV     A,M             ; the keys down at the last scan
        CMA
        ANA     D
        MOV     E,A             ; E = the keys that went down just now
        MOV     M,D
        INX     H
        MOV     A,M
        ORA     D
        MOV     M,A             ; add them to the keys seen
        INX     H
        INX     H
        MOV     A,E
        ORA     A
        CNZ     NEWKEY
        INR     C
        MOV     A,C
        CPI     8
        JNZ     SCKEYS
        RET

; NEWKEY: A = the keys of column C that went down; notes the first.
NEWKEY: MVI     B,0             ; B = the row
NKBIT:  RRC
        JC      NKSET
        INR     B
        JMP     NKBIT
NKSET:  MOV     A,B
        STA     LASTR
        MOV     A,C
        STA     LASTC
        MVI     A,1
        STA     NEWFLG
        RET

; ---------------------------------------------------------------------
; The screen
; ---------------------------------------------------------------------

; SHOW: the grid's attribute codes, the port B bytes, the last key.
SHOW:   LXI     H,GRID
        MVI     B,01H           ; the bit of the matrix row
SHROW:  PUSH    H
        LXI     D,KCOLS+1       ; column 0, keys down
        MVI     C,8
SHCELL: LDAX    D               ; down now?
        ANA     B
        MVI     A,ATTR+RV
        JNZ     SHPUT
        INX     D
        LDAX    D               ; seen before?
        DCX     D
        ANA     B
        MVI     A,ATTR+UL
        JNZ     SHPUT
        MVI     A,ATTR
SHPUT:  MOV     M,A             ; MVI leaves the flags alone
        INX     H               ; the next column: 5 cells on,
        INX     H
        INX     H
        INX     H
        INX     H
        INX     D               ; 4 bytes on in KCOLS
        INX     D
        INX     D
        INX     D
        DCR     C
        JNZ     SHCELL
        POP     H
        LXI     D,COLS          ; the next screen row
        DAD     D
        MOV     A,B
        ADD     A               ; the next matrix row
        MOV     B,A
        JNC     SHROW           ; until the bit leaves row 7

        LXI     H,PORTB         ; the bytes read from port B
        LXI     D,KCOLS
        MVI     C,8
SHPORT: LDAX    D
        CALL    HEXOUT
        INX     H               ; 3 cells on (HEXOUT wrote 2)
        INX     H
        INX     H
        INX     D
        INX     D
        INX     D
        INX     D
        DCR     C
        JNZ     SHPORT

        LDA     NEWFLG          ; a new key since the last frame?
        ORA     A
        RZ
        XRA     A
        STA     NEWFLG
        LDA     LASTC
        ADI     '0'
        STA     LASTCOL
        LDA     LASTR
        ADI     '0'
        STA     LASTROW
        LDA     LASTC           ; the select byte: bit c is 0
        MOV     B,A
        INR     B
        MVI     A,7FH
SHSEL:  RLC
        DCR     B
        JNZ     SHSEL
        LXI     H,LASTPA
        CALL    HEXOUT
        LDA     LASTC           ; the port B byte: KCOLS + 4 * column
        ADD     A
        ADD     A
        MOV     E,A
        MVI     D,0
        LXI     H,KCOLS
        DAD     D
        MOV     A,M
        LXI     H,LASTPB
        CALL    HEXOUT
        LDA     LASTC           ; the monitor's code: KEYTAB + 8 * column + row
        ADD     A
        ADD     A
        ADD     A
        MOV     B,A
        LDA     LASTR
        ADD     B
        MOV     E,A
        MVI     D,0
        LXI     H,KEYTAB
        DAD     D
        MOV     A,M
        PUSH    PSW
        LXI     H,LASTCD
        CALL    HEXOUT
        POP     PSW             ; and the name that code has
        CALL    KEYNAME
        LXI     H,LASTNM
        JMP     COPY4

; NAMES: writes the key names into the grid and ends each grid row's
; field after its last cell.
NAMES:  LXI     H,GRID
        LXI     D,KEYTAB        ; the code of column 0 in this row
        MVI     B,8             ; rows
NMROW:  PUSH    H
        PUSH    D
        MVI     C,8             ; columns
NMCELL: MVI     M,ATTR
        INX     H
        LDAX    D               ; this position's code
        PUSH    D
        PUSH    B
        PUSH    H
        CALL    KEYNAME
        POP     H
        CALL    COPY4
        POP     B
        POP     D
        MOV     A,E             ; the next column's code, 8 bytes on
        ADI     8               ; (KEYTAB's 64 bytes fill one page's
        MOV     E,A             ; end, so only E moves)
        DCR     C
        JNZ     NMCELL
        MVI     M,ENDF
        POP     D
        INX     D               ; the next row's codes
        POP     H
        PUSH    D
        LXI     D,COLS
        DAD     D
        POP     D
        DCR     B
        JNZ     NMROW
        RET

; KEYNAME: DE -> the 4-character name of the key code A: a word for the
; keys that are not characters, the character itself for the others,
; blanks for FF (no key at that position). Uses BC and HL.
KEYNAME:
        LXI     H,WORDS
        MVI     C,NWORDS
KNFIND: CMP     M
        INX     H
        JZ      KNHERE          ; HL -> its word
        INX     H
        INX     H
        INX     H
        INX     H
        DCR     C
        JNZ     KNFIND
        LXI     H,NAMBUF+1      ; a character: " c  "
        MOV     M,A
        DCX     H
KNHERE: XCHG
        RET

; COPY4: copies 4 bytes from DE to HL, moving both on.
COPY4:  PUSH    B
        MVI     B,4
CP4:    LDAX    D
        MOV     M,A
        INX     H
        INX     D
        DCR     B
        JNZ     CP4
        POP     B
        RET

        INCLUDE "screen.inc"    ; CELL DRAW HEXOUT NOCUR FRAME ANYKEY WAITUP

; ---------------------------------------------------------------------
; Variables and tables
; ---------------------------------------------------------------------
KCOLS:  DS      32              ; per column: port B, down, seen, spare
LASTC:  DB      0               ; the last key that went down
LASTR:  DB      0
NEWFLG: DB      0               ; 1: LASTC and LASTR are new

NAMBUF: DB      '    '          ; the name of a character key

; The names of the codes that are not characters, 5 bytes each: the
; code and its name.
WORDS:  DB      0FFH,'    '
        DB      K_F1,'F1  ',K_F2,'F2  ',K_F3,'F3  ',K_F4,'F4  '
        DB      K_ENTER,'ENT ',K_BKSP,'BS  '
        DB      K_LEFT,'LEFT',K_UP,'UP  ',K_RIGHT,'RGHT',K_DOWN,'DOWN'
        DB      ' ','SPC '
NWORDS  EQU     12

; The screen script: row, column, the codes to store, 0.
TEXTS:  DB      0,0,ATTR+RV+BANK6,' QEL KEYBOARD TESTER                   '
        DB      'ENTER+BACKSPACE: BACK TO THE MONITOR ',ENDF,0
        DB      2,2,'PORT A (D900) SELECTS COLUMNS, A 0 BIT FOR EACH; '
        DB      'PORT B (D901) READS',0
        DB      3,2,'THEIR ROWS, A 0 BIT FOR EACH KEY HELD DOWN.',0
        DB      5,2,'ROW  BIT     0    1    2    3    4    5    6    7',0
        DB      6,2,'0    01',0
        DB      7,2,'1    02',0
        DB      8,2,'2    04',0
        DB      9,2,'3    08',0
        DB      10,2,'4    10',0
        DB      11,2,'5    20',0
        DB      12,2,'6    40',0
        DB      13,2,'7    80',0
        DB      15,2,'PORT A       FE   FD   FB   F7   EF   DF   BF   7F',0
        DB      16,2,'PORT B',0
        DB      18,2,'LAST KEY PRESSED:        COLUMN -  ROW -  KEY',0
        DB      19,2,'SELECTED WITH PORT A:    --',0
        DB      20,2,'READ FROM PORT B:        --',0
        DB      21,2,'THE MONITOR',27H,'S CODE:      --  (FF: NONE)',0
        DB      23,2,ATTR+RV,' DOWN NOW ',ATTR,ATTR+UL,' PRESSED BEFORE '
        DB      ENDF,0
        DB      25,2,'ESC AND F5-F8 ARE THE PC',27H,'S OWN KEYS: THEY NEVER '
        DB      'REACH THE MATRIX.',0
        DB      26,2,'ON A PC THE KEY ',27H,' TYPES :   ` TYPES @   = TYPES ^',0
        DB      0FFH

        END     START
