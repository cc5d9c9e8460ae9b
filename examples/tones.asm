; SPDX-License-Identifier: MIT
; =====================================================================
; TONES: plays a scale on the machine's one-bit speaker, from middle C
; up to the C above, and shows each note as it plays it.
;
; The speaker follows the processor's INTE output, switched by EI and
; DI. TONE (sound.inc) switches it in a loop whose cycle costs fix the
; pitch: a half-period of 33 + 15 * B cycles at 1.6 MHz. Each note's B
; comes from its frequency (B = (800 000 / Hz - 33) / 15, rounded),
; and it lasts a quarter of a second, that is Hz / 2 half-periods.
;
; Load it with I and start it with G; it returns to the monitor.
; =====================================================================

        INCLUDE "../resources/machine.inc" ; the machine, written down once

NOTELEN EQU     4               ; a note lasts 1/NOTELEN of a second

        ORG     0

START:  LXI     H,TITLE
        CALL    MON_PRSTR
        LXI     H,NOTES
NEXT:   MOV     A,M             ; the note's B; 0 ends the table
        ORA     A
        JZ      DONE
        MOV     B,A
        INX     H
        MOV     E,M             ; its length in half-periods
        INX     H
        MOV     D,M
        INX     H
        PUSH    D
        MOV     E,M             ; its name
        INX     H
        MOV     D,M
        INX     H
        XCHG
        CALL    MON_PRSTR       ; "C4  262 HZ  B="
        MOV     A,B
        CALL    MON_PRHEX       ; the count, in hex
        MVI     C,CR
        CALL    MON_CONOUT
        MVI     C,LF
        CALL    MON_CONOUT
        XCHG                    ; HL = the table again
        POP     D
        PUSH    H
        CALL    TONE
        LXI     D,6667          ; a tenth of a second between notes
        CALL    REST
        POP     H
        JMP     NEXT

DONE:   LXI     H,BYE
        CALL    MON_PRSTR
        RET                     ; back to the monitor's prompt

        INCLUDE "sound.inc"     ; TONE REST

; The notes: B, the number of half-periods, the name.
NOTES:  DB      (800000/262-33+7)/15
        DW      262*2/NOTELEN,NC4
        DB      (800000/294-33+7)/15
        DW      294*2/NOTELEN,ND4
        DB      (800000/330-33+7)/15
        DW      330*2/NOTELEN,NE4
        DB      (800000/349-33+7)/15
        DW      349*2/NOTELEN,NF4
        DB      (800000/392-33+7)/15
        DW      392*2/NOTELEN,NG4
        DB      (800000/440-33+7)/15
        DW      440*2/NOTELEN,NA4
        DB      (800000/494-33+7)/15
        DW      494*2/NOTELEN,NB4
        DB      (800000/523-33+7)/15
        DW      523*2/NOTELEN,NC5
        DB      0

TITLE:  DB      'A SCALE ON THE SPEAKER (EI/DI)',CR,LF
        DB      'HALF-PERIOD = 33 + 15 * B CYCLES AT 1.6 MHZ',CR,LF,0
NC4:    DB      'C4  262 HZ  B=',0
ND4:    DB      'D4  294 HZ  B=',0
NE4:    DB      'E4  330 HZ  B=',0
NF4:    DB      'F4  349 HZ  B=',0
NG4:    DB      'G4  392 HZ  B=',0
NA4:    DB      'A4  440 HZ  B=',0
NB4:    DB      'B4  494 HZ  B=',0
NC5:    DB      'C5  523 HZ  B=',0
BYE:    DB      'DONE',CR,LF,0

        END     START
