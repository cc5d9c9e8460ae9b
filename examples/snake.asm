; SPDX-License-Identifier: MIT
; =====================================================================
; SNAKE: steer a hungry chomper round a garden hedged with trees, eat
; the apples and grow; run into a tree or into your own tail and the
; game is over.
;
;   arrow keys, or 8 4 6 2   steer (up, left, right, down)
;   an apple                 1 point; the snake grows by one
;   every 5 apples           the next level: one step faster, and
;                            3 more trees in the garden
;
; What it shows of the machine:
; - graphics from the character set: the whole garden is one field of
;   bank 7 (game pieces), chosen by a field attribute code at the start
;   of each row; the score bar is bold (bank 6) in reverse video; the
;   boxes are bank 1 double lines;
; - timing: the game waits for the CRT controller's frame flag (status
;   bit 5, raised once per frame and cleared by reading the status), and
;   moves the snake every SPEED frames;
; - the keyboard: it reads the key matrix through the 8255 port itself,
;   so a turn is seen within a frame;
; - sound: the machine beeps whenever the processor fetches an
;   instruction at 0551H, so the game keeps a one-byte routine there and
;   calls it when the snake eats or dies;
; - the speaker: the processor's INTE output drives a one-bit speaker,
;   so EI and DI in timed loops play tones (sound.inc): a jingle at the
;   start, a chirp for each apple and falling notes when the game ends.
;
; Load it with I and start it with G. Q on the game-over screen returns
; to the monitor.
; =====================================================================

        INCLUDE "../resources/machine.inc" ; the machine, written down once

; Game pieces in bank 7.
WALL    EQU     17H             ; a tree: the garden has a hedge round it
EMPTY   EQU     7FH             ; a blank cell
BODY    EQU     31H             ; a link of the snake's body
APPLE   EQU     10H
SKULL   EQU     19H             ; where the snake met its end

; The garden: rows 2-28 of the screen, a wall all round; inside it rows
; 3-27 and columns 2-75 (25 x 74 cells).
TOPROW  EQU     2
BOTROW  EQU     28
INROWS  EQU     25
INCOLS  EQU     74

; The score bar's numbers, and those of the game-over box.
SCORET  EQU     VIDEO+31        ; row 0
BESTT   EQU     VIDEO+48
LEVELT  EQU     VIDEO+66
OSCORE  EQU     VIDEO+14*COLS+33
OBEST   EQU     VIDEO+14*COLS+46

; The snake's cells as a ring of screen addresses, oldest (the tail)
; first. The garden has fewer cells than the ring has places, and the
; program ends well below the ring.
RING    EQU     1000H           ; 2048 addresses, 1000-1FFF
RINGEND EQU     2000H

        ORG     0

; ---------------------------------------------------------------------
; Start, and the loop of one game
; ---------------------------------------------------------------------
START:  CALL    MON_DSPINI      ; the monitor's 78 x 30 screen, cleared
        CALL    NOCUR           ; with no cursor
        CALL    WAITUP          ; let go of the Enter that started us
        CALL    SETUP           ; the garden behind the title
        LXI     H,TITLE
        CALL    MSGBOX
        LXI     H,JINGLE
        CALL    TUNE
        CALL    WAITKEY

GAME:   CALL    SETUP
PLAY:   CALL    FRAME           ; once per frame:
        CALL    INPUT           ; look at the keys
        LXI     H,TIMER
        DCR     M
        JNZ     PLAY
        LDA     SPEED           ; every SPEED frames:
        MOV     M,A
        CALL    STEP            ; move the snake; carry: it died
        JNC     PLAY

; The game is over: a sad sound, the best score, and the box.
OVER:   CALL    BEEP
        LXI     H,SAD1          ; after the beep, a lower note
        CALL    SADNOTE
        CALL    BEEP
        LXI     H,SAD2          ; and a lower one still
        CALL    SADNOTE
        CALL    BEEP
        LXI     H,BEST          ; a new best score? (compare as BCD,
        LDA     SCORE+1         ; high bytes first)
        INX     H
        CMP     M
        DCX     H
        JC      OVBOX           ; lower
        JNZ     OVBEST          ; higher
        LDA     SCORE
        CMP     M
        JC      OVBOX
OVBEST: LHLD    SCORE
        SHLD    BEST
        CALL    STATUS
OVBOX:  LXI     H,OVERBOX
        CALL    MSGBOX
        LXI     H,OSCORE
        LDA     SCORE+1
        CALL    HEXOUT
        LDA     SCORE
        CALL    HEXOUT
        LXI     H,OBEST
        LDA     BEST+1
        CALL    HEXOUT
        LDA     BEST
        CALL    HEXOUT
        CALL    WAITUP          ; the arrow key may still be down
        MVI     B,25            ; half a second before a key counts
        CALL    FRAMES
        CALL    WAITKEY         ; Z: it was Q
        JNZ     GAME
        CALL    WAITUP          ; so that the monitor does not see the Q
        JMP     MON_DSPINI      ; clear the screen; its RET goes back

; ---------------------------------------------------------------------
; The sound: the machine beeps when an instruction is fetched at 0551H.
; ---------------------------------------------------------------------
        ORG     0551H
BEEP:   RET

; ---------------------------------------------------------------------
; SETUP: a new game: the garden, the snake, the first apple, the score.
; ---------------------------------------------------------------------
SETUP:  LXI     H,VIDEO+TOPROW*COLS
        MVI     B,WALL          ; the top wall
        MVI     C,WALL
        CALL    ROWFILL
        MVI     D,INROWS        ; the rows inside: wall, empty, wall
SUROW:  MVI     B,WALL
        MVI     C,EMPTY
        CALL    ROWFILL
        DCR     D
        JNZ     SUROW
        MVI     B,WALL          ; the bottom wall
        MVI     C,WALL
        CALL    ROWFILL
        LXI     H,HELP
        CALL    DRAW

        LXI     H,0             ; score 0, level 1, slow
        SHLD    SCORE
        XRA     A
        STA     EATEN
        STA     QN
        STA     KEYS
        STA     DIR             ; heading right
        INR     A
        STA     LEVEL
        STA     TIMER
        MVI     A,8
        STA     SPEED
        CALL    STATUS

        LXI     H,RING          ; the snake: 4 cells in the middle row,
        SHLD    TAILP           ; tail first
        LXI     D,VIDEO+15*COLS+8
        MVI     B,4
SUSNK:  MOV     M,E             ; the ring holds the addresses ...
        INX     H
        MOV     M,D
        INX     H
        MVI     A,BODY          ; ... and the screen the links
        STAX    D
        INX     D
        DCR     B
        JNZ     SUSNK
        DCX     H               ; HL = the ring place of the head
        DCX     H
        SHLD    HEADP
        DCX     D
        XCHG
        SHLD    HEADA           ; HL = the head's cell
        MVI     M,2CH           ; a chomper facing right
        MVI     A,APPLE         ; the first apple lies straight ahead
        STA     VIDEO+15*COLS+30
        RET

; ROWFILL: one row of the garden at HL: the attribute code for bank 7,
; B, 74 times C, B again, and the end of the field. HL ends on the
; next row.
ROWFILL:
        MVI     M,ATTR+BANK7
        INX     H
        MOV     M,B
        INX     H
        MVI     E,INCOLS
RFLOOP: MOV     M,C
        INX     H
        DCR     E
        JNZ     RFLOOP
        MOV     M,B
        INX     H
        MVI     M,ENDF
        INX     H
        RET

; STATUS: the score bar: the score and best score are kept as BCD, so
; their hex digits are their decimal digits.
STATUS: LXI     H,BAR
        CALL    DRAW
        LXI     H,SCORET
        LDA     SCORE+1
        CALL    HEXOUT
        LDA     SCORE
        CALL    HEXOUT
        LXI     H,BESTT
        LDA     BEST+1
        CALL    HEXOUT
        LDA     BEST
        CALL    HEXOUT
        LDA     LEVEL
        ADI     '0'
        STA     LEVELT
        RET

; ---------------------------------------------------------------------
; STEP: moves the snake one cell. Carry set when it has died.
; ---------------------------------------------------------------------
STEP:   LXI     H,QN            ; a turn waiting? take it now
        MOV     A,M
        ORA     A
        JZ      STGO
        DCR     M
        LDA     Q0
        STA     DIR
        LDA     Q1
        STA     Q0
STGO:   LDA     DIR             ; DE = the step: DELTAS + 2 * DIR
        ADD     A
        MOV     E,A
        MVI     D,0
        LXI     H,DELTAS
        DAD     D
        MOV     E,M
        INX     H
        MOV     D,M
        LHLD    HEADA
        DAD     D               ; HL = the cell ahead
        MOV     A,M
        CPI     EMPTY
        JZ      STMOVE
        CPI     APPLE
        JZ      STEAT
        CPI     BODY            ; the tail's cell is free: it moves on
        JNZ     STDIE
        XCHG
        LHLD    TAILP
        MOV     A,M
        INX     H
        MOV     H,M
        MOV     L,A             ; HL = the tail's cell
        MOV     A,L
        CMP     E
        JNZ     STDIE
        MOV     A,H
        CMP     D
        JNZ     STDIE
        XCHG                    ; HL = the cell ahead again

STMOVE: PUSH    H               ; the tail leaves its cell
        LHLD    TAILP
        MOV     E,M
        INX     H
        MOV     D,M
        INX     H
        CALL    WRAP
        SHLD    TAILP
        MVI     A,EMPTY
        STAX    D
        POP     H
        JMP     STHEAD

STEAT:  PUSH    H               ; an apple: the tail stays where it is
        CALL    BEEP
        LXI     H,CHIRP         ; and a quick rising chirp with it
        CALL    TUNE
        LXI     H,SCORE         ; one more point, in BCD
        MOV     A,M
        ADI     1
        DAA
        MOV     M,A
        INX     H
        MOV     A,M
        ACI     0
        DAA
        MOV     M,A
        LXI     H,EATEN         ; every 5 apples the next level
        INR     M
        MOV     A,M
        CPI     5
        JC      STSCORE
        MVI     M,0
        LDA     LEVEL
        CPI     7               ; the fastest
        JNC     STSCORE
        INR     A
        STA     LEVEL
        LXI     H,SPEED         ; one frame less per step
        DCR     M
        CALL    PLANT           ; and more trees in the way
STSCORE:
        CALL    STATUS
        POP     H
        CALL    STHEAD
        CALL    PLACE           ; a new apple somewhere free
        ORA     A
        RET

STHEAD: XCHG                    ; DE = the new head's cell
        LHLD    HEADA           ; the old head becomes a link
        MVI     M,BODY
        LHLD    HEADP           ; the new head goes into the ring
        INX     H
        INX     H
        CALL    WRAP
        SHLD    HEADP
        MOV     M,E
        INX     H
        MOV     M,D
        XCHG
        SHLD    HEADA
        XCHG
        LDA     DIR             ; the chomper faces where it goes
        MOV     C,A
        MVI     B,0
        LXI     H,HEADS
        DAD     B
        MOV     A,M
        STAX    D
        ORA     A               ; carry clear: alive
        RET

STDIE:  LHLD    HEADA           ; a wall or itself: the end
        MVI     M,SKULL
        STC
        RET

; WRAP: HL = a ring place; at the ring's end it goes back to the start.
WRAP:   MOV     A,H
        CPI     HIGH RINGEND
        RNZ
        MVI     H,HIGH RING
        RET

; PLACE: puts an apple on a random free cell inside the garden.
PLACE:  CALL    FREECELL
        MVI     M,APPLE
        RET

; PLANT: grows 3 trees on random free cells whose four neighbours are
; free too, so that no tree springs up right in front of the snake.
PLANT:  MVI     D,3
PLTREE: CALL    FREECELL        ; HL = the cell
        PUSH    D
        DCX     H
        MOV     A,M             ; AND the codes of the four neighbours:
        INX     H               ; only EMPTY (7F) has all the bits that
        INX     H               ; keep the result EMPTY, as every other
        ANA     M               ; code inside the garden lacks some
        DCX     H
        LXI     D,-COLS
        DAD     D
        ANA     M               ; above
        LXI     D,2*COLS
        DAD     D
        ANA     M               ; below
        LXI     D,-COLS
        DAD     D               ; back to the cell
        POP     D
        CPI     EMPTY
        JNZ     PLTREE
        MVI     M,WALL
        DCR     D
        JNZ     PLTREE
        RET

; FREECELL: HL = a random empty cell inside the garden.
FREECELL:
        CALL    RANDOM          ; a row 0-24
        ANI     1FH
        CPI     INROWS
        JNC     FREECELL
        ADI     TOPROW+1
        MOV     B,A
FCCOL:  CALL    RANDOM          ; a column 0-73
        ANI     7FH
        CPI     INCOLS
        JNC     FCCOL
        ADI     2
        MOV     C,A
        CALL    CELL
        MOV     A,M
        CPI     EMPTY
        JNZ     FREECELL        ; taken: try again
        RET

; RANDOM: the next number of a 16-bit xorshift generator (shifts 7, 9
; and 8), which visits every value but 0 once before it repeats.
; Returns it in HL and its low byte in A.
RANDOM: LHLD    RNDVAL
        MOV     A,H             ; x := x XOR (x << 7)
        RAR                     ; carry = bit 0 of the high byte
        MOV     A,L
        RAR                     ; A = (x << 7) high byte, carry = bit 0
        XRA     H
        MOV     H,A
        MVI     A,0
        RAR                     ; A = (x << 7) low byte
        XRA     L
        MOV     L,A
        MOV     A,H             ; x := x XOR (x >> 9)
        ORA     A
        RAR
        XRA     L
        MOV     L,A
        XRA     H               ; x := x XOR (x << 8)
        MOV     H,A
        SHLD    RNDVAL
        MOV     A,L
        RET

; ---------------------------------------------------------------------
; The keys
; ---------------------------------------------------------------------

; INPUT: reads the arrow keys (column 1, rows 4-7) and 8 4 6 2 (column
; 2, rows 2, 4, 6 and column 3, row 0) and queues a turn for each key
; that has just gone down.
INPUT:  MVI     A,0FFH XOR (1 SHL KC_EDIT) ; Left Up Right Down
        STA     KBDCOL
        LDA     KBDROW
        CMA
        ANI     KR_LEFT+KR_UP+KR_RIGHT+KR_DOWN
        MOV     B,A             ; B: 10 left, 20 up, 40 right, 80 down
        MVI     A,0FBH          ; column 2: 2, 4 and 6
        STA     KBDCOL
        LDA     KBDROW
        CMA
        MOV     C,A
        ANI     50H             ; 4 and 6 sit in the bits of Left, Right
        ORA     B
        MOV     B,A
        MOV     A,C
        ANI     04H             ; 2: down
        JZ      INEIGHT
        MOV     A,B
        ORI     80H
        MOV     B,A
INEIGHT:
        MVI     A,0F7H          ; column 3, row 0: 8, up
        STA     KBDCOL
        LDA     KBDROW
        RRC
        JC      INNEW
        MOV     A,B
        ORI     20H
        MOV     B,A
INNEW:  LDA     KEYS            ; the keys that were up last frame
        CMA
        ANA     B
        MOV     C,A             ; C = the keys that went down
        MOV     A,B
        STA     KEYS
        MOV     A,C
        ANI     40H
        MVI     D,0             ; right
        CNZ     TURN
        MOV     A,C
        ANI     80H
        MVI     D,1             ; down
        CNZ     TURN
        MOV     A,C
        ANI     10H
        MVI     D,2             ; left
        CNZ     TURN
        MOV     A,C
        ANI     20H
        MVI     D,3             ; up
        CNZ     TURN
        RET

; TURN: queues the direction D (0 right, 1 down, 2 left, 3 up) after
; the direction the snake will have by then, unless it is the same or
; straight back. Two turns can wait, so that a quick U-turn works.
TURN:   LXI     H,QN
        MOV     A,M
        CPI     2
        RNC                     ; the queue is full
        ORA     A
        LDA     DIR             ; the last direction: the snake's ...
        JZ      TUCHK
        LDA     Q0              ; ... or the turn already waiting
TUCHK:  CMP     D
        RZ                      ; no change
        XRI     2               ; the opposite direction
        CMP     D
        RZ                      ; not straight back into itself
        MOV     A,M
        INR     M
        ORA     A
        MOV     A,D
        JNZ     TUQ1
        STA     Q0
        RET
TUQ1:   STA     Q1
        RET

; WAITKEY: waits for a key, stirring the random numbers meanwhile.
; Z set when the key was Q (column 6, row 1).
WAITKEY:
        CALL    FRAME
        CALL    RANDOM
        CALL    ANYKEY
        JZ      WAITKEY
        MVI     A,0BFH          ; column 6 alone
        STA     KBDCOL
        LDA     KBDROW
        ANI     02H             ; row 1: Q; 0 when down
        RET

; SADNOTE: 12 frames between two beeps of the game's end: 6 for the
; beep to finish, then the notes at HL (a tenth of a second or so).
SADNOTE:
        PUSH    H
        MVI     B,6
        CALL    FRAMES
        POP     H
        JMP     TUNE

; FRAMES: waits B frames.
FRAMES: CALL    FRAME
        DCR     B
        JNZ     FRAMES
        RET

; ---------------------------------------------------------------------
; Drawing
; ---------------------------------------------------------------------

; MSGBOX: a box of bank 1 double lines over the garden, from the table
; at HL: top row, left column, number of lines, width, then the lines.
; Each row of the box ends with the attribute code of the garden, so
; the rest of the row keeps its look.
MSGBOX: MOV     A,M
        STA     BOXR
        INX     H
        MOV     A,M
        STA     BOXC
        INX     H
        MOV     A,M
        STA     BOXN
        INX     H
        MOV     A,M
        STA     BOXW
        INX     H
        SHLD    BOXT
        MVI     D,25H           ; the top edge and its corners
        MVI     E,28H
        CALL    BOXEDGE
MBLINE: CALL    BOXPOS          ; a line of text between two lines
        MVI     M,ATTR+BANK1
        INX     H
        MVI     M,21H
        INX     H
        MVI     M,ATTR          ; the text is plain
        INX     H
        XCHG
        LHLD    BOXT
        XCHG                    ; DE = the text
        LDA     BOXW
        MOV     B,A
MBTEXT: LDAX    D
        MOV     M,A
        INX     D
        INX     H
        DCR     B
        JNZ     MBTEXT
        XCHG
        SHLD    BOXT
        XCHG
        MVI     M,ATTR+BANK1
        INX     H
        MVI     M,21H
        INX     H
        MVI     M,ATTR+BANK7    ; back to the garden's bank
        LXI     H,BOXN
        DCR     M
        JNZ     MBLINE
        MVI     D,2BH           ; the bottom edge
        MVI     E,2EH
                                ; falls through to BOXEDGE
; BOXEDGE: an edge of the box: the corner D, a double line (code 20 of
; bank 1) as wide as the text and its frame, the corner E.
BOXEDGE:
        CALL    BOXPOS
        MVI     M,ATTR+BANK1
        INX     H
        MOV     M,D
        INX     H
        LDA     BOXW
        ADI     2
        MOV     B,A
BELINE: MVI     M,20H
        INX     H
        DCR     B
        JNZ     BELINE
        MOV     M,E
        INX     H
        MVI     M,ATTR+BANK7
        RET

; BOXPOS: HL = the screen at the box's next row.
BOXPOS: LDA     BOXR
        MOV     B,A
        INR     A
        STA     BOXR
        LDA     BOXC
        MOV     C,A
        JMP     CELL

        INCLUDE "screen.inc"    ; CELL DRAW HEXOUT NOCUR FRAME ANYKEY WAITUP
        INCLUDE "sound.inc"     ; TONE REST TUNE

; ---------------------------------------------------------------------
; Variables
; ---------------------------------------------------------------------
RNDVAL: DW      1               ; the random numbers (never 0)
SCORE:  DW      0               ; BCD, 4 digits
BEST:   DW      0
LEVEL:  DB      1
EATEN:  DB      0               ; apples eaten on this level
SPEED:  DB      8               ; frames per step
TIMER:  DB      1               ; frames until the next step
DIR:    DB      0               ; 0 right, 1 down, 2 left, 3 up
QN:     DB      0               ; turns waiting: 0-2
Q0:     DB      0
Q1:     DB      0
KEYS:   DB      0               ; the direction keys down last frame
HEADA:  DW      0               ; the head's cell
HEADP:  DW      0               ; its place in the ring
TAILP:  DW      0               ; the tail's place in the ring
BOXR:   DB      0               ; MSGBOX: the next row,
BOXC:   DB      0               ; the left column,
BOXN:   DB      0               ; the lines left,
BOXW:   DB      0               ; their width
BOXT:   DW      0               ; and the next line's text

; ---------------------------------------------------------------------
; Tables and texts
; ---------------------------------------------------------------------
DELTAS: DW      1,COLS,-1,-COLS ; a step right, down, left, up
HEADS:  DB      2CH,2FH,2DH,2EH ; the chomper facing right, down, left, up

; The tunes, as TUNE takes them: for each note B = (800 000 / Hz - 33)
; / 15 and the half-periods, Hz * 2 * milliseconds / 1000.
JINGLE: DB      (800000/523-33+7)/15    ; C5 E5 G5 for 60 ms each, C6
        DW      523*2*60/1000
        DB      (800000/659-33+7)/15
        DW      659*2*60/1000
        DB      (800000/784-33+7)/15
        DW      784*2*60/1000
        DB      (800000/1047-33+7)/15   ; for 120 ms
        DW      1047*2*120/1000
        DB      0
CHIRP:  DB      (800000/1319-33+7)/15   ; E6 and A6, 25 ms each
        DW      1319*2*25/1000
        DB      (800000/1760-33+7)/15
        DW      1760*2*25/1000
        DB      0
SAD1:   DB      (800000/330-33+7)/15    ; E4 for 100 ms
        DW      330*2*100/1000
        DB      0
SAD2:   DB      (800000/262-33+7)/15    ; C4 for 100 ms
        DW      262*2*100/1000
        DB      0

BAR:    DB      0,0,ATTR+RV+BANK6,' QEL SNAKE              SCORE 0000'
        DB      '        BEST 0000        LEVEL 1          ',ENDF,0
        DB      0FFH
HELP:   DB      29,2,'ARROW KEYS OR 8 4 6 2 STEER    AN APPLE IS A POINT'
        DB      '    5 APPLES: FASTER',0
        DB      0FFH

TITLE:  DB      9,21,10,30
        DB      ATTR+RV+BANK6,'         QEL SNAKE          ',ATTR
        DB      '                              '
        DB      '   EAT THE APPLES AND GROW,   '
        DB      ' MISS THE TREES AND YOURSELF. '
        DB      '                              '
        DB      ' ARROW KEYS OR 8 4 6 2 STEER. '
        DB      ' EVERY 5 APPLES: FASTER, AND  '
        DB      '  MORE TREES IN THE GARDEN.   '
        DB      '                              '
        DB      '    PRESS ANY KEY TO START    '
OVERBOX:
        DB      11,21,6,30
        DB      ATTR+RV+BANK6,'         GAME OVER          ',ATTR
        DB      '                              '
        DB      '   SCORE 0000    BEST 0000    '
        DB      '                              '
        DB      '     ANY KEY: PLAY AGAIN      '
        DB      '    Q: BACK TO THE MONITOR    '

        END     START
