; SPDX-License-Identifier: MIT
; =====================================================================
; QEL MONITOR 1.0
;
; The machine's resident program: it starts the display and the
; keyboard, and gives a small command language to look at and change
; memory, load a program from tape and run it.
;
; The machine's memory map, devices, codes and the monitor's entry
; points (F800-F833, a JMP each) are written down in machine.inc, which
; programs include too. The ROM cannot be written, so every variable
; lives in the work area at MONWORK, below screen memory.
;
; This ROM: E000-F7FF start-up and the command interpreter; F800-FFFF
; the core: the entry table, the console and the keyboard, the tape
; routines at their fixed places (SAVETRAP, LOADTRAP) and the key table
; at KEYTAB.
; =====================================================================

        INCLUDE "machine.inc"

; ---------------------------------------------------------------------
; Keyboard timing, counted in frames of 20 ms
; ---------------------------------------------------------------------
RPTDLY  EQU     25              ; a held key repeats after 0.5 s ...
RPTGAP  EQU     5               ; ... and then 10 times a second
KBUFLEN EQU     16              ; keys typed ahead (a power of two)

WINDOW  EQU     VIDEO+WTOP*COLS+WLEFT ; the text window's top-left cell

; ---------------------------------------------------------------------
; Work area, 7600-76CF, just below screen memory
; ---------------------------------------------------------------------
WORK    EQU     MONWORK
TOPRAM  EQU     WORK-1          ; default top of user memory
LINBUF  EQU     WORK            ; 64: the line being typed
LINMAX  EQU     60              ; longest command line
KBUF    EQU     WORK+64         ; 16: typed keys not yet read (a ring)
CURX    EQU     KBUF+KBUFLEN    ; cursor column in the window, 0-63
CURY    EQU     CURX+1          ; cursor row in the window, 0-24
ESCST   EQU     CURY+1          ; ESC sequence: 0 none, 1 ESC, 2 Y, 3 row
ESCROW  EQU     ESCST+1         ; the row of an ESC Y sequence
KMAT    EQU     ESCROW+1        ; 16: per column, the rows down at the
                                ; last scan and the settled rows down
KLAST   EQU     KMAT+16         ; the key that repeats (FF none)
KLPTR   EQU     KLAST+1         ; 2: its column's settled rows in KMAT
KLMASK  EQU     KLPTR+2         ; and its row's bit
KTIME   EQU     KLMASK+1        ; frames left until the next repeat
KHEAD   EQU     KTIME+1         ; ring index where the next key goes
KTAIL   EQU     KHEAD+1         ; ring index of the oldest key
NARGS   EQU     KTAIL+1         ; how many arguments the command has
ARG1    EQU     NARGS+1         ; the arguments, two bytes each
ARG2    EQU     ARG1+2
ARG3    EQU     ARG2+2
MEMTOP  EQU     ARG3+2          ; top of user memory
CURPTR  EQU     MEMTOP+2        ; where D, L and M carry on
LOADST  EQU     CURPTR+2        ; first address of the last loaded block
SUMCAL  EQU     LOADST+2        ; checksum computed over that block
KANY    EQU     SUMCAL+2        ; the rows down in any column at the
                                ; last scan
KTAKEN  EQU     KANY+1          ; not 0: the program reads the frame
                                ; flag itself (see KPOLL)
STACK   EQU     VIDEO           ; the stack grows down from here

; =====================================================================
; Start-up and the command interpreter
; =====================================================================
        ORG     0E000H

; COLD: the machine starts here after reset (and after Esc on the host).
COLD:   LXI     SP,STACK
        LXI     H,TOPRAM
        SHLD    MEMTOP
        LXI     H,0
        SHLD    CURPTR
        SHLD    LOADST
        LXI     H,KMAT          ; no key down, none waiting
        MVI     B,16
CLKEYS: MVI     M,0
        INX     H
        DCR     B
        JNZ     CLKEYS
        MVI     M,0FFH          ; KLAST: nothing to repeat
        XRA     A
        STA     KHEAD
        STA     KTAIL
        STA     KANY
        STA     KTAKEN
        CALL    DSPINI          ; CRT controller, clear screen, cursor
        LXI     H,BANNER
        CALL    PRSTR

; WARM: the command loop. Every command returns here, and an error
; jumps here, which also drops whatever the stack held.
WARM:   LXI     SP,STACK
        CALL    NEWLN
        LXI     H,PROMPT
        CALL    PRSTR
        MVI     C,LINMAX
        CALL    GETLINE         ; DE -> the line typed
        CALL    SKIPSP
        ORA     A
        JZ      WARM            ; an empty line: just a new prompt
        INX     D
        PUSH    PSW             ; keep the command letter
        CALL    GETARGS
        POP     B               ; B = the command letter (from A)
        JC      ERROR           ; the arguments made no sense
        LXI     H,CMDTAB
CMDFND: MOV     A,M
        ORA     A
        JZ      ERROR           ; end of the table: no such command
        CMP     B
        INX     H
        JZ      CMDGO
        INX     H
        INX     H
        JMP     CMDFND
CMDGO:  MOV     E,M             ; the command's address
        INX     H
        MOV     D,M
        XCHG
        LXI     D,WARM
        PUSH    D               ; a command's RET comes back to the prompt
        PCHL

; ERROR: "?", then a new prompt.
ERROR:  MVI     A,'?'
        CALL    PUTA
        JMP     WARM

CMDTAB: DB      'D'
        DW      CMDD
        DB      'L'
        DW      CMDL
        DB      'M'
        DW      CMDM
        DB      'F'
        DW      CMDF
        DB      'T'
        DW      CMDT
        DB      'C'
        DW      CMDC
        DB      'S'
        DW      CMDS
        DB      'G'
        DW      CMDG
        DB      'I'
        DW      CMDI
        DB      'O'
        DW      CMDO
        DB      'H'
        DW      CMDH
        DB      0

; ---------------------------------------------------------------------
; D [start[,end]]: dump memory as hex, 16 bytes a line.
; Without an end it shows 128 bytes; without a start it carries on.
; ---------------------------------------------------------------------
CMDD:   LXI     B,128
        CALL    RANGE           ; HL = first, DE = last
DDLINE: CALL    PRADR           ; "XXXX:"
        MVI     B,16
DDBYTE: CALL    SPACE
        MOV     A,M
        CALL    PRHEX
        CALL    NEXT
        JZ      LSTEND          ; that was the last byte
        DCR     B
        JNZ     DDBYTE
        CALL    CRLF
        CALL    BREAK
        JMP     DDLINE

; LSTEND: a D or L listing is done; the next one carries on after it.
LSTEND: INX     H
        SHLD    CURPTR
        JMP     CRLF

; ---------------------------------------------------------------------
; L [start[,end]]: list memory as text, 32 characters a line; codes
; that are not printable show as ".". Without an end: 256 bytes.
; ---------------------------------------------------------------------
CMDL:   LXI     B,256
        CALL    RANGE
LLLINE: CALL    PRADR
        CALL    SPACE
        MVI     B,32
LLCHR:  MOV     A,M
        CPI     ' '
        JC      LLDOT           ; a control code
        CPI     7FH
        JC      LLSHOW          ; 20-7E print as they are
LLDOT:  MVI     A,'.'
LLSHOW: CALL    PUTA
        CALL    NEXT
        JZ      LSTEND
        DCR     B
        JNZ     LLCHR
        CALL    CRLF
        CALL    BREAK
        JMP     LLLINE

; ---------------------------------------------------------------------
; M [addr]: show each byte and take a new value. Enter alone keeps the
; byte, "." typed first ends at once (no Enter), anything that is not a
; hex number is refused with "?".
; ---------------------------------------------------------------------
CMDM:   LDA     NARGS
        CPI     2
        JNC     ERROR
        LHLD    CURPTR
        ORA     A
        JZ      MMLINE
        LHLD    ARG1
MMLINE: CALL    PRHL            ; "XXXX XX "
        CALL    SPACE
        MOV     A,M
        CALL    PRHEX
        CALL    SPACE
        PUSH    H
        MVI     C,4
        MVI     D,'.'           ; "." on an empty line ends it at once
        CALL    GETLND          ; DE -> what was typed
        POP     H
        CALL    SKIPSP
        ORA     A
        JZ      MMNEXT          ; Enter alone: keep the byte
        CPI     '.'
        JZ      MMEND
        PUSH    H
        CALL    GETNUM          ; HL = the value
        MOV     B,L
        POP     H
        JC      MMBAD
        CALL    SKIPSP
        ORA     A
        JNZ     MMBAD           ; something after the number
        MOV     M,B
MMNEXT: INX     H
        JMP     MMLINE
MMBAD:  MVI     A,'?'           ; ask again for the same byte
        CALL    PUTA
        CALL    CRLF
        JMP     MMLINE
MMEND:  SHLD    CURPTR
        RET

; ---------------------------------------------------------------------
; F start,end,byte: fill.
; ---------------------------------------------------------------------
CMDF:   CALL    ARGS3           ; HL = first, DE = last, C = the byte
FFLOOP: MOV     M,C
        CALL    NEXT
        JNZ     FFLOOP
        RET

; ---------------------------------------------------------------------
; T start,end,dest: copy. When the destination starts inside the source
; above its first byte, a forward copy would overwrite bytes not yet
; read, so the copy then runs from the last byte down.
; ---------------------------------------------------------------------
CMDT:   CALL    ARGS3           ; HL = first, DE = last, BC = destination
        MOV     A,L
        SUB     C
        MOV     A,H
        SBB     B               ; carry: the destination lies above first
        JNC     TTFWD
        MOV     A,E
        SUB     C
        MOV     A,D
        SBB     B               ; carry: the destination lies above last
        JNC     TTBACK
TTFWD:  MOV     A,M             ; forward, from the first byte up
        STAX    B
        INX     B
        CALL    NEXT
        JNZ     TTFWD
        RET
TTBACK: PUSH    H               ; backward: first the two last addresses
        MOV     A,E
        SUB     L
        MOV     L,A
        MOV     A,D
        SBB     H
        MOV     H,A             ; HL = last - first
        DAD     B
        MOV     B,H
        MOV     C,L             ; BC = the destination's last byte
        XCHG                    ; HL = the source's last byte
        POP     D               ; DE = the source's first byte
TTBLP:  MOV     A,M
        STAX    B
        DCX     B
        MOV     A,H
        CMP     D
        JNZ     TTBDEC
        MOV     A,L
        CMP     E
        RZ                      ; the first byte was the last to copy
TTBDEC: DCX     H
        JMP     TTBLP

; ---------------------------------------------------------------------
; C start,end,dest: compare; each difference is shown as
; "XXXX: XX  YYYY: YY" (the address and byte in each block). F4 stops
; it between differences too: it looks every 256 bytes, as S does.
; ---------------------------------------------------------------------
CMDC:   CALL    ARGS3           ; HL = first, DE = last, BC = other block
CCLOOP: LDAX    B
        CMP     M
        JZ      CCSAME
        CALL    PRADR
        CALL    SPACE
        MOV     A,M
        CALL    PRHEX
        CALL    SPACE
        CALL    SPACE
        PUSH    H
        MOV     H,B
        MOV     L,C
        CALL    PRADR
        POP     H
        CALL    SPACE
        LDAX    B
        CALL    PRHEX
        CALL    CRLF
        CALL    BREAK
CCSAME: INX     B
        CALL    NEXT
        RZ
        MOV     A,L
        ORA     A
        JNZ     CCLOOP
        CALL    BREAK
        JMP     CCLOOP

; ---------------------------------------------------------------------
; S start,end,byte: search; shows the address of each match. F4 stops
; it between matches too: it looks every 256 bytes, more often than a
; frame.
; ---------------------------------------------------------------------
CMDS:   CALL    ARGS3           ; HL = first, DE = last, C = the byte
SSLOOP: MOV     A,M
        CMP     C
        JNZ     SSNEXT
        CALL    PRHL
        CALL    CRLF
        CALL    BREAK
SSNEXT: CALL    NEXT
        RZ
        MOV     A,L
        ORA     A
        JNZ     SSLOOP
        CALL    BREAK
        JMP     SSLOOP

; ---------------------------------------------------------------------
; G [addr]: run a program; without an address, the start of the block
; loaded last. A RET from the program comes back to the prompt.
; ---------------------------------------------------------------------
CMDG:   LDA     NARGS
        CPI     2
        JNC     ERROR
        LHLD    LOADST
        ORA     A
        JZ      GGO
        LHLD    ARG1
GGO:    PCHL                    ; WARM is on the stack (see CMDGO)

; ---------------------------------------------------------------------
; I: load a block from tape and show its first and last address and the
; checksum the file records; a second line if the block does not match.
; ---------------------------------------------------------------------
CMDI:   CALL    NOARGS
        CALL    RDBLK           ; HL, DE, BC and A = the result
        CPI     0FFH
        JZ      IINONE
        SHLD    LOADST          ; for G without an address
        PUSH    PSW
        CALL    PRBLK
        POP     PSW
        ORA     A
        RZ                      ; the block is good
        LXI     H,MSGBAD
        CALL    PRSTR
        LHLD    SUMCAL
        CALL    PRHL
        JMP     CRLF
IINONE: LXI     H,MSGNONE
        CALL    PRSTR
        JMP     CRLF

; PRBLK: a line "XXXX-YYYY CHECKSUM ZZZZ" for the block HL..DE with the
; checksum BC.
PRBLK:  CALL    PRHL
        MVI     A,'-'
        CALL    PUTA
        XCHG
        CALL    PRHL
        LXI     H,MSGSUM
        CALL    PRSTR
        MOV     H,B
        MOV     L,C
        CALL    PRHL
        JMP     CRLF

; ---------------------------------------------------------------------
; O start,end: save a block to tape with its checksum, and show it as I
; does; "NOT SAVED" when the tape did not take it.
; ---------------------------------------------------------------------
CMDO:   LDA     NARGS
        CPI     2
        JNZ     ERROR
        LHLD    ARG2
        XCHG
        LHLD    ARG1
        CALL    ORDER           ; HL = first, DE = last
        CALL    CHKSUM          ; BC = the checksum
        CALL    WRBLK
        JZ      PRBLK           ; saved
        LXI     H,MSGNOSV
        CALL    PRSTR
        JMP     CRLF

; ---------------------------------------------------------------------
; H: a short help.
; ---------------------------------------------------------------------
CMDH:   CALL    NOARGS
        LXI     H,HELP
        JMP     PRSTR

; =====================================================================
; Helpers of the interpreter
; =====================================================================

; GETLINE: reads a line into LINBUF, at most C characters, ended by
; Enter; Backspace and Left take back the last character. Returns
; DE -> the line, ended by a 0 byte. Uses all registers.
; GETLND: the same, but the key D typed on an empty line also ends it,
; at once and kept in the line.
GETLINE:
        MVI     D,0             ; no key ends the line but Enter
GETLND: LXI     H,LINBUF
        MVI     B,0             ; characters so far
GLKEY:  CALL    WAITKEY
        CPI     K_ENTER
        JZ      GLEND
        CPI     K_BKSP
        JZ      GLBACK
        CPI     K_LEFT
        JZ      GLBACK
        CPI     ' '
        JC      GLKEY           ; other control keys mean nothing here
        MOV     E,A
        MOV     A,B
        CMP     C
        JNC     GLKEY           ; the line is full
        MOV     M,E
        INX     H
        INR     B
        MOV     A,E
        CALL    PUTA            ; echo
        MOV     A,B             ; PUTA keeps B, D and E
        DCR     A
        JNZ     GLKEY           ; not the line's first character
        MOV     A,E
        CMP     D
        JNZ     GLKEY
        JMP     GLEND           ; the key that ends an empty line
GLBACK: MOV     A,B
        ORA     A
        JZ      GLKEY           ; nothing to take back
        DCX     H
        DCR     B
        MVI     A,BS            ; left, blank, left
        CALL    PUTA
        MVI     A,' '
        CALL    PUTA
        MVI     A,BS
        CALL    PUTA
        JMP     GLKEY
GLEND:  MVI     M,0
        CALL    CRLF
        LXI     D,LINBUF
        RET

; SKIPSP: DE -> the first character that is not a space, in A.
SKIPSP: LDAX    D
        CPI     ' '
        RNZ
        INX     D
        JMP     SKIPSP

; HEXDIG: A = a character; returns its value 0-15 in A with carry clear,
; or carry set when it is not a hex digit (0-9, A-F).
HEXDIG: SUI     '0'
        RC                      ; below "0"
        CPI     10
        CMC
        RNC                     ; 0-9
        SUI     'A'-'0'
        RC                      ; between "9" and "A"
        CPI     6
        CMC
        RC                      ; beyond "F"
        ADI     10
        RET

; GETNUM: reads a hex number at DE (after spaces) into HL; DE ends past
; it. Carry set when there is no digit. Only the last four digits count.
GETNUM: LXI     H,0
        CALL    SKIPSP
        CALL    HEXDIG
        RC
GNDIG:  DAD     H               ; HL := HL * 16 + digit
        DAD     H
        DAD     H
        DAD     H
        ORA     L
        MOV     L,A
        INX     D
        LDAX    D
        CALL    HEXDIG
        JNC     GNDIG
        ORA     A               ; carry clear: a number was read
        RET

; GETARGS: reads up to three hex arguments separated by commas from DE
; into ARG1-ARG3 and their count into NARGS. Carry set on an error.
GETARGS:
        XRA     A
        STA     NARGS
        CALL    SKIPSP
        ORA     A
        RZ                      ; no arguments
        LXI     B,ARG1          ; where the next one goes
GANUM:  CALL    GETNUM
        RC
        MOV     A,L
        STAX    B
        INX     B
        MOV     A,H
        STAX    B
        INX     B
        LXI     H,NARGS
        INR     M
        CALL    SKIPSP
        ORA     A
        RZ                      ; the end of the line
        CPI     ','
        STC
        RNZ                     ; only a comma may follow a number
        MOV     A,M
        CPI     3
        CMC
        RC                      ; no fourth argument
        INX     D
        JMP     GANUM

; NOARGS: ends the command with "?" if it was given arguments.
NOARGS: LDA     NARGS
        ORA     A
        RZ
        JMP     ERROR

; RANGE: the block for D and L: HL = first, DE = last. With no end the
; block is BC bytes long (ending at FFFF at most); with no start it
; begins at CURPTR. Ends the command with "?" on bad arguments.
RANGE:  LDA     NARGS
        CPI     3
        JNC     ERROR
        CPI     2
        JZ      RGBOTH
        LHLD    CURPTR
        ORA     A
        JZ      RGLEN
        LHLD    ARG1
RGLEN:  PUSH    H
        DCX     B
        DAD     B
        XCHG                    ; DE = first + length - 1
        POP     H
        RNC
        LXI     D,0FFFFH        ; past the top of memory: stop there
        RET
RGBOTH: LHLD    ARG2
        XCHG
        LHLD    ARG1
                                ; falls through to ORDER
; ORDER: ends the command with "?" unless HL <= DE.
ORDER:  MOV     A,E
        SUB     L
        MOV     A,D
        SBB     H
        RNC
        JMP     ERROR

; ARGS3: exactly three arguments: HL = ARG1, DE = ARG2, BC = ARG3, and
; ARG1 must not lie above ARG2.
ARGS3:  LDA     NARGS
        CPI     3
        JNZ     ERROR
        LHLD    ARG3
        MOV     B,H
        MOV     C,L
        LHLD    ARG2
        XCHG
        LHLD    ARG1
        JMP     ORDER

; NEXT: the step of every block loop. If HL = DE (the last byte) it
; returns with Z set; otherwise HL := HL + 1 with Z clear. Stopping on
; equality lets a block end at FFFF without wrapping round.
NEXT:   MOV     A,H
        CMP     D
        JNZ     NXINC
        MOV     A,L
        CMP     E
        RZ
NXINC:  INX     H               ; Z is still clear from the compare
        RET

; BREAK: ends a listing at once while F4 is held.
BREAK:  CALL    POLLKEY
        LDA     KMAT+2*KC_FN+1  ; the settled rows of F1-F4
        ANI     KR_F4           ; F4 held: stop the listing
        RZ
        JMP     WARM

; Small printing helpers; all keep every register but A and the flags.
PRADR:  CALL    PRHL            ; "XXXX:"
        MVI     A,':'
        JMP     PUTA

PRHL:   MOV     A,H             ; HL as four hex digits
        CALL    PRHEX
        MOV     A,L
        JMP     PRHEX

SPACE:  MVI     A,' '
        JMP     PUTA

NEWLN:  LDA     CURX            ; a new line unless already at its start
        ORA     A
        RZ
CRLF:   MVI     A,CR
        CALL    PUTA
        MVI     A,LF
        JMP     PUTA

; CLAMP: A = C - 20H, kept within 0 .. B-1 (the console's ESC Y).
CLAMP:  MOV     A,C
        SUI     20H
        JNC     CLMPHI
        XRA     A
CLMPHI: CMP     B
        RC
        MOV     A,B
        DCR     A
        RET

; ---------------------------------------------------------------------
; Texts
; ---------------------------------------------------------------------
BANNER: DB      'QEL MONITOR 1.0',CR,LF,0
PROMPT: DB      '> ',0
MSGSUM: DB      ' CHECKSUM ',0
MSGBAD: DB      'CHECKSUM ERROR, COMPUTED ',0
MSGNONE:
        DB      'NO FILE',0
MSGNOSV:
        DB      'NOT SAVED',0
HELP:   DB      'D [A[,B]]  DUMP MEMORY A..B IN HEX',CR,LF
        DB      'L [A[,B]]  LIST MEMORY A..B AS TEXT',CR,LF
        DB      'M [A]      CHANGE MEMORY FROM A (ENTER KEEPS, . ENDS)',CR,LF
        DB      'F A,B,X    FILL A..B WITH BYTE X',CR,LF
        DB      'T A,B,C    COPY A..B TO C',CR,LF
        DB      'C A,B,C    COMPARE A..B WITH C',CR,LF
        DB      'S A,B,X    SEARCH A..B FOR BYTE X',CR,LF
        DB      'G [A]      RUN FROM A (DEFAULT: THE BLOCK LOADED LAST)',CR,LF
        DB      'I          LOAD A BLOCK FROM TAPE',CR,LF
        DB      'O A,B      SAVE A..B TO TAPE',CR,LF
        DB      'NUMBERS ARE HEX. F4 STOPS A LISTING.',CR,LF,0

; =====================================================================
; The core: entry table, console, keyboard, tape
; =====================================================================
; Each JMP stands at the address machine.inc gives its entry.
        ORG     MON_COLD
        JMP     COLD
        ORG     MON_WAITKEY
        JMP     WAITKEY
        ORG     MON_TAPEIN
        JMP     TAPEIN
        ORG     MON_CONOUT
        JMP     CONOUT
        ORG     MON_TAPEOUT
        JMP     TAPEOUT
        ORG     MON_CONOUT2
        JMP     CONOUT
        ORG     MON_KEYST
        JMP     KEYST
        ORG     MON_PRHEX
        JMP     PRHEX
        ORG     MON_PRSTR
        JMP     PRSTR
        ORG     MON_GETKEY
        JMP     GETKEY
        ORG     MON_GETCUR
        JMP     GETCUR
        ORG     MON_GETCHR
        JMP     GETCHR
        ORG     MON_RDBLK
        JMP     RDBLK
        ORG     MON_WRBLK
        JMP     WRBLK
        ORG     MON_CHKSUM
        JMP     CHKSUM
        ORG     MON_DSPINI
        JMP     DSPINI
        ORG     MON_GETTOP
        JMP     GETTOP
        ORG     MON_SETTOP
        JMP     SETTOP

; ---------------------------------------------------------------------
; CONOUT: prints the character in C at the cursor and moves the cursor
; on. Control codes: 08 left, 18 right, 19 up, 1A down, 0C home,
; 1F clear, 0D carriage return, 0A line feed (scrolls at the bottom),
; 07 bell (silent), ESC Y row+20H column+20H places the cursor. Any
; other code is stored as it is (00-1F are the font's graphics).
; ---------------------------------------------------------------------
CONOUT: PUSH    B
        PUSH    D
        PUSH    H
        CALL    POLLKEY         ; keys typed while printing are kept
        LDA     ESCST
        ORA     A
        JNZ     COESC           ; inside an ESC sequence
        MOV     A,C
        CPI     ' '
        JC      COCTL
COCHR:  CALL    CURADR
        MOV     M,C
        LDA     CURX
        INR     A
        CPI     WCOLS
        JC      COSETX
        XRA     A               ; past the right edge: the next line
        STA     CURX
        CALL    COLF
        JMP     CODONE
COSETX: STA     CURX
CODONE: CALL    SETCUR
        POP     H
        POP     D
        POP     B
        RET

; A control code: look it up; the handler returns to CODONE.
COCTL:  LXI     H,CTLTAB
CTLFND: MOV     A,M
        CPI     0FFH
        JZ      COCHR           ; not one of ours: show its glyph
        CMP     C
        INX     H
        JZ      CTLGO
        INX     H
        INX     H
        JMP     CTLFND
CTLGO:  MOV     E,M
        INX     H
        MOV     D,M
        XCHG
        LXI     D,CODONE
        PUSH    D
        PCHL

CTLTAB: DB      BS
        DW      COLEFT
        DB      RIGHT
        DW      CORIGHT
        DB      UP
        DW      COUP
        DB      DOWN
        DW      CODOWN
        DB      FF
        DW      COHOME
        DB      CLEAR
        DW      CLS
        DB      CR
        DW      COCR
        DB      LF
        DW      COLF
        DB      BEL
        DW      CONONE
        DB      ESC
        DW      COESC1
        DB      0FFH

; The cursor moves wrap round the window: left from column 0 goes to
; the end of the row above, right from column 63 to the start of the
; next; up from the top row goes to the bottom one and down back up.
COLEFT: LDA     CURX
        SUI     1
        JC      CLWRAP
        STA     CURX
        RET
CLWRAP: MVI     A,WCOLS-1
        STA     CURX
COUP:   LDA     CURY
        SUI     1
        JNC     COSETY
        MVI     A,WROWS-1
COSETY: STA     CURY
CONONE: RET

CORIGHT:
        LDA     CURX
        INR     A
        CPI     WCOLS
        JC      CRSET
        XRA     A
CRSET:  STA     CURX
        RNZ                     ; stayed in the row (A is not 0)
CODOWN: LDA     CURY
        INR     A
        CPI     WROWS
        JC      COSETY
        XRA     A
        JMP     COSETY

COCR:   XRA     A
        STA     CURX
        RET

; COLF: the cursor goes down a row; on the bottom row the window
; scrolls up instead.
COLF:   LDA     CURY
        INR     A
        CPI     WROWS
        JNC     SCROLL
        STA     CURY
        RET

COESC1: MVI     A,1
        STA     ESCST
        RET

; COESC: the characters after ESC. A = ESCST, C = the character.
COESC:  DCR     A
        JNZ     COES2
        MOV     A,C             ; ESC seen: only Y is understood
        CPI     'Y'
        MVI     A,2
        JZ      COESST
        XRA     A               ; anything else ends the sequence
COESST: STA     ESCST
        JMP     CODONE
COES2:  DCR     A
        JNZ     COES3
        MVI     B,WROWS         ; ESC Y seen: this is the row
        CALL    CLAMP
        STA     ESCROW
        MVI     A,3
        JMP     COESST
COES3:  MVI     B,WCOLS         ; and this the column: move there
        CALL    CLAMP
        STA     CURX
        LDA     ESCROW
        STA     CURY
        XRA     A
        JMP     COESST

; SCROLL: moves the window's rows 1-24 up by one and blanks row 24.
SCROLL: LXI     D,WINDOW        ; to row 0
        LXI     H,WINDOW+COLS ; from row 1
        MVI     B,WROWS-1
SCRROW: MVI     C,WCOLS
SCRBYT: MOV     A,M
        STAX    D
        INX     H
        INX     D
        DCR     C
        JNZ     SCRBYT
        PUSH    B               ; on to the next row of each
        LXI     B,COLS-WCOLS
        DAD     B
        XCHG
        DAD     B
        XCHG
        POP     B
        CALL    POLLKEY         ; this takes two frames: keep scanning
        DCR     B
        JNZ     SCRROW
        XCHG                    ; HL = the bottom row
        MVI     B,WCOLS
SCRCLR: MVI     M,' '
        INX     H
        DCR     B
        JNZ     SCRCLR
        RET

; CLS: blanks all of screen memory and puts the cursor home.
CLS:    LXI     H,VIDEO
        LXI     B,COLS*ROWS
CLSLP:  MVI     M,' '
        INX     H
        DCX     B
        MOV     A,B
        ORA     C
        JNZ     CLSLP
COHOME: XRA     A
        STA     CURX
        STA     CURY
        RET

; CURADR: HL = the address of the cell under the cursor.
CURADR: PUSH    D
        LDA     CURY
        ADD     A               ; two bytes per row address
        MOV     E,A
        MVI     D,0
        LXI     H,ROWTAB
        DAD     D
        MOV     E,M
        INX     H
        MOV     D,M             ; DE = the start of the row
        LDA     CURX
        MOV     L,A
        MVI     H,0
        DAD     D
        POP     D
        RET

; SETCUR: shows the cursor where CURX and CURY say. The CRT controller
; counts the column from 1 and the row from 0.
SETCUR: MVI     A,LDCUR         ; Load Cursor: column, then row
        STA     CRTCMD
        LDA     CURX
        ADI     WLEFT+1
        STA     CRTPAR
        LDA     CURY
        ADI     WTOP
        STA     CRTPAR
        RET

; DSPINI (F82D): programs the CRT controller for 78 characters by
; 30 rows of 10 lines, underline on line 10 and a blinking underline
; cursor; then clears the screen and starts the display.
DSPINI: PUSH    B
        PUSH    H
        XRA     A               ; Reset: four parameters follow
        STA     CRTCMD
        MVI     A,4DH           ; 78 characters a row (77 + 1)
        STA     CRTPAR
        MVI     A,1DH           ; 30 rows (29 + 1)
        STA     CRTPAR
        MVI     A,99H           ; underline on line 10, 10 lines a row
        STA     CRTPAR
        MVI     A,0D9H          ; cursor: blinking underline
        STA     CRTPAR
        XRA     A
        STA     ESCST
        CALL    CLS
        MVI     A,27H           ; Start Display (also enables the
        STA     CRTCMD          ; frame flag read by POLLKEY)
        CALL    SETCUR
        POP     H
        POP     B
        RET

; PUTA: prints the character in A. Keeps all registers but A and flags.
PUTA:   PUSH    B
        MOV     C,A
        CALL    CONOUT
        POP     B
        RET

; PRHEX (F815): prints A as two hex digits.
PRHEX:  PUSH    PSW
        RRC
        RRC
        RRC
        RRC
        CALL    PRNIB           ; the high digit
        POP     PSW             ; then the low one
PRNIB:  ANI     0FH
        ADI     '0'
        CPI     '9'+1
        JC      PUTA
        ADI     'A'-'9'-1
        JMP     PUTA

; PRSTR (F818): prints the string at HL, ended by a 0 byte.
PRSTR:  PUSH    H
PSLOOP: MOV     A,M
        ORA     A
        JZ      PSEND
        CALL    PUTA
        INX     H
        JMP     PSLOOP
PSEND:  POP     H
        RET

; GETCUR (F81E): H = cursor row, L = column, in the window.
GETCUR: LDA     CURY
        MOV     H,A
        LDA     CURX
        MOV     L,A
        RET

; GETCHR (F821): A = the character under the cursor.
GETCHR: PUSH    H
        CALL    CURADR
        MOV     A,M
        POP     H
        RET

; GETTOP (F830) and SETTOP (F833): the top of user memory.
GETTOP: LHLD    MEMTOP
        RET
SETTOP: SHLD    MEMTOP
        RET

; The machine has no tape recorder for bytes: reading gives 0 and
; writing does nothing. Whole blocks are read through RDBLK and written
; through WRBLK, at their fixed places below.
TAPEIN: XRA     A               ; F806
        RET
TAPEOUT:                        ; F80C
        RET

; ---------------------------------------------------------------------
; The keyboard.
;
; The keyboard is a matrix of 8 columns by 8 rows. The scan runs once
; per frame (the CRT controller's frame flag tells when a new one has
; been drawn) and reads the eight columns one at a time. A key's state
; counts once two scans in frames one after the other agree on it, so
; contact bounce and half-seen presses do not. Each key that goes down
; is typed once, in the order the keys went down, however many others
; are held; the last key pressed repeats while it is held, after RPTDLY
; frames and then every RPTGAP frames, and letting it go ends the
; repeat (the keys still held do not type again). Typed keys go into a
; small ring buffer, from which GETKEY takes them.
;
; A program may wait for frames itself by reading the status, which
; clears the flag before the monitor sees it. The key entries (F81B,
; F812) tell: a key that moved while no frame flag came means someone
; else took it. From then on, until the monitor sees a flag again, each
; call of theirs counts as a frame, as a program that waits for every
; frame and then asks for a key once calls them.
; ---------------------------------------------------------------------

; POLLKEY: the monitor's own loops call it often; it scans once per
; frame. Keeps all registers but A and the flags.
POLLKEY:
        LDA     CRTCMD          ; status: has a frame been drawn?
        ANI     IRFLAG
        RZ
KFRAME: XRA     A               ; the monitor sees the frames itself
        STA     KTAKEN
KSCAN:  PUSH    B
        PUSH    D
        PUSH    H
        XRA     A
        STA     KANY
        LXI     H,KMAT
        MVI     B,0FEH          ; select column 0 first
        MVI     E,0             ; E = 8 * the column
PKCOL:  MOV     A,B
        STA     KBDCOL
        LDA     KBDROW
        CMA                     ; now a 1 bit is a key down
        MOV     C,A             ; C = the rows down now
        LDA     KANY
        ORA     C
        STA     KANY            ; the rows down in any column
        MOV     A,C
        XRA     M               ; 1: not as at the last scan
        MOV     M,C             ; kept for the next frame
        INX     H               ; HL -> the settled rows
        CMA
        MOV     D,A             ; D = the rows the two scans agree on
        MOV     A,C
        XRA     M               ; the rows unlike the settled ones ...
        ANA     D               ; ... that have settled so
        JZ      PKNEXT          ; nothing changes in this column
        MOV     D,A
        XRA     M
        MOV     M,A             ; the new settled rows
        ANA     D               ; those that went down
        CNZ     PKDOWN
PKNEXT: INX     H
        MOV     A,E
        ADI     8
        MOV     E,A
        MOV     A,B
        RLC                     ; select the next column
        MOV     B,A
        JC      PKCOL           ; until the 0 bit leaves column 7

        LDA     KLAST           ; the last key pressed repeats
        INR     A
        JZ      PKDONE          ; none (FF)
        LHLD    KLPTR
        LDA     KLMASK
        ANA     M
        JZ      PKUP            ; let go: no more repeats
        LXI     H,KTIME
        DCR     M
        JNZ     PKDONE
        MVI     M,RPTGAP
        LDA     KLAST
        CALL    PUTKEY          ; a repeat
        JMP     PKDONE
PKUP:   MVI     A,0FFH
        STA     KLAST
PKDONE: POP     H
        POP     D
        POP     B
        RET

; KPOLL: POLLKEY for the key entries. Without a frame flag it looks at
; all columns at once: a key that moved since the last scan while no
; flag came shows that the program took it (see above); then the call
; scans.
KPOLL:  LDA     CRTCMD
        ANI     IRFLAG
        JNZ     KFRAME          ; a frame: scan as POLLKEY does
        LDA     KTAKEN
        ORA     A
        JNZ     KSCAN           ; the program takes the frames
        XRA     A
        STA     KBDCOL          ; all columns at once
        LDA     KBDROW
        CMA
        PUSH    H
        LXI     H,KANY
        XRA     M               ; not 0: a row differs
        POP     H
        RZ                      ; no key moved
        LDA     CRTCMD          ; the frame that moved it came just now
        ANI     IRFLAG
        JNZ     KFRAME
        INR     A
        STA     KTAKEN
        JMP     KSCAN

; PKDOWN: A = the rows that went down in the column E / 8, HL -> its
; settled rows. Each of them that is a key is typed, in row order, and
; the last becomes the key that repeats. Keeps BC, DE and HL.
PKDOWN: PUSH    B
        PUSH    D
        PUSH    H
        MOV     C,A             ; C = the rows that went down
        MVI     B,1             ; B = this row's bit
        MVI     D,0
        LXI     H,KEYTAB
        DAD     D               ; HL -> the column's codes
PKROW:  MOV     A,C
        ANA     B
        JZ      PKRNXT
        MOV     A,M
        CPI     0FFH
        JZ      PKRNXT          ; a position without a key
        STA     KLAST
        CALL    PUTKEY
        MOV     A,B
        STA     KLMASK
        XTHL                    ; HL = the settled rows' address
        SHLD    KLPTR
        XTHL
        MVI     A,RPTDLY+1      ; POLLKEY counts one off this frame
        STA     KTIME
PKRNXT: INX     H
        MOV     A,B
        ADD     A               ; the next row
        MOV     B,A
        JNC     PKROW           ; until the bit leaves row 7
        POP     H
        POP     D
        POP     B
        RET

; PUTKEY: puts the key A into the ring; dropped when the ring is full.
PUTKEY: PUSH    B
        PUSH    H
        MOV     B,A
        LDA     KHEAD
        MOV     C,A             ; C = the slot for this key
        INR     A
        ANI     KBUFLEN-1
        LXI     H,KTAIL
        CMP     M
        JZ      PUTFUL          ; the head would catch up with the tail
        STA     KHEAD
        MVI     H,HIGH KBUF
        MOV     A,C
        ADI     LOW KBUF
        MOV     L,A
        MOV     M,B
PUTFUL: POP     H
        POP     B
        RET

; GETKEY (F81B): A = the next key typed, FF when there is none. With a
; key waiting it takes it without a scan, so a program that asks F812
; first and then F81B counts one frame, not two.
GETKEY: PUSH    H
        LDA     KTAIL
        LXI     H,KHEAD
        CMP     M
        CZ      KPOLL           ; the ring is empty: look at the keys
        JMP     GKTAKE

; GETK0: GETKEY for the monitor's own loop, which scans once a frame.
GETK0:  PUSH    H
        CALL    POLLKEY
GKTAKE: LDA     KTAIL
        LXI     H,KHEAD
        CMP     M
        MVI     A,0FFH
        JZ      GKDONE          ; the ring is empty
        LDA     KTAIL
        MOV     L,A
        INR     A
        ANI     KBUFLEN-1
        STA     KTAIL
        MOV     A,L
        ADI     LOW KBUF
        MOV     L,A
        MVI     H,HIGH KBUF
        MOV     A,M
GKDONE: POP     H
        RET

; WAITKEY (F803): waits for a key; A = its code.
WAITKEY:
        CALL    GETK0
        CPI     0FFH
        JZ      WAITKEY
        RET

; KEYST (F812): A = FF when a key is waiting to be read, else 0.
KEYST:  PUSH    H
        LDA     KTAIL
        LXI     H,KHEAD
        CMP     M
        CZ      KPOLL           ; the ring is empty: look at the keys
        LDA     KTAIL
        SUB     M
        POP     H
        RZ
        MVI     A,0FFH
        RET

; =====================================================================
; Tape block write, at its fixed place: F827 comes here with HL = the
; first address, DE = the last and BC = the checksum to record. The
; emulator steps in at SAVETRAP (see machine.inc) with those registers
; and A = FF, writes the block to a file in the layout the loader reads
; (first and last address, the bytes, two spare bytes, the checksum;
; the words high byte first), sets A = 0 when the file was written and
; leaves A = FF when it was not; then the NOP there runs on. Without an
; emulator to step in, nothing is written and A stays FF.
;
; WRBLK (F827) returns A = 0 with Z set when the block was saved, A = FF
; with Z clear when not; BC, DE and HL keep their values.
; =====================================================================
        ORG     SAVETRAP-2
WRBLK:  MVI     A,0FFH          ; not saved, unless the saver says so
        NOP                     ; SAVETRAP: the tape saver steps in here
        ORA     A
        RET

; =====================================================================
; Tape block read, at its fixed place: the machine's tape loader steps
; in at LOADTRAP (FB6F) and places a whole block in memory, leaving HL =
; first address, DE = last address and BC = the checksum the file
; records (all three 0 when no file was given). The code from FB72 on
; checks it.
;
; RDBLK (F824) returns those HL, DE and BC, and in A: 0 when the block
; matches its checksum, 1 when it does not (the computed sum is then in
; SUMCAL), FF when there was no file. One block cannot be told from no
; file: the single byte 0 at 0000 (0000-0000, checksum 0000) leaves the
; registers exactly as a cancelled load does; its byte is stored all
; the same, but RDBLK reports FF.
; =====================================================================
        ORG     LOADTRAP
RDBLK:  NOP                     ; the tape loader steps in here
        NOP
        NOP
        MOV     A,H             ; FB72
        ORA     L
        ORA     D
        ORA     E
        ORA     B
        ORA     C
        MVI     A,0FFH
        RZ                      ; all 0: no file
        PUSH    H
        PUSH    B               ; the recorded checksum
        CALL    CHKSUM
        MOV     H,B
        MOV     L,C
        SHLD    SUMCAL          ; the computed one
        POP     B
        MOV     A,L
        CMP     C
        JNZ     RDBAD
        MOV     A,H
        CMP     B
        JNZ     RDBAD
        POP     H
        XRA     A               ; they agree
        RET
RDBAD:  POP     H
        MVI     A,1
        RET

; CHKSUM (F82A): BC = the checksum of the bytes HL..DE. For each byte
; C := C + byte; for all but the last also B := B + byte + the carry
; out of that addition. A block whose end lies below its start is empty.
CHKSUM: PUSH    H
        LXI     B,0
        MOV     A,E
        SUB     L
        MOV     A,D
        SBB     H
        JC      CSEND           ; an empty block
CSLOOP: MOV     A,L
        CMP     E
        JNZ     CSBOTH
        MOV     A,H
        CMP     D
        JZ      CSLAST
CSBOTH: MOV     A,M
        ADD     C
        MOV     C,A             ; C := C + byte, its carry in CY
        MOV     A,M
        ADC     B
        MOV     B,A             ; B := B + byte + carry
        INX     H
        JMP     CSLOOP
CSLAST: MOV     A,M             ; the last byte counts in C only
        ADD     C
        MOV     C,A
CSEND:  POP     H
        RET

; ---------------------------------------------------------------------
; Tables
; ---------------------------------------------------------------------

; The start of each row of the text window.
ROWTAB: DW      WINDOW+0*COLS,  WINDOW+1*COLS,  WINDOW+2*COLS
        DW      WINDOW+3*COLS,  WINDOW+4*COLS,  WINDOW+5*COLS
        DW      WINDOW+6*COLS,  WINDOW+7*COLS,  WINDOW+8*COLS
        DW      WINDOW+9*COLS,  WINDOW+10*COLS, WINDOW+11*COLS
        DW      WINDOW+12*COLS, WINDOW+13*COLS, WINDOW+14*COLS
        DW      WINDOW+15*COLS, WINDOW+16*COLS, WINDOW+17*COLS
        DW      WINDOW+18*COLS, WINDOW+19*COLS, WINDOW+20*COLS
        DW      WINDOW+21*COLS, WINDOW+22*COLS, WINDOW+23*COLS
        DW      WINDOW+24*COLS

; The code of each key, by column (8 bytes each) and row; FF: no key.
; It sits at KEYTAB, where programs find it too (see machine.inc).
        ORG     KEYTAB
        DB      0FFH,0FFH,0FFH,K_F1,K_F2,K_F3,K_F4,0FFH
        DB      0FFH,0FFH,K_ENTER,K_BKSP,K_LEFT,K_UP,K_RIGHT,K_DOWN
        DB      '01234567'
        DB      '89:;,-./'
        DB      '@ABCDEFG'
        DB      'HIJKLMNO'
        DB      'PQRSTUVW'
        DB      'XYZ[',5CH,']^ '                        ; 5C is the backslash

        END     COLD
