; SPDX-License-Identifier: MIT
; =====================================================================
; HELLO: the smallest useful QEL program.
;
; It prints a greeting and the top of user memory through the monitor's
; entry table at F800, then returns to the monitor's prompt.
;
; Load and run it from the monitor:
;   > I          (load the block from tape: shows 0000-xxxx CHECKSUM yyyy)
;   > G          (run it from the first address of that block)
;
; The monitor's G command leaves the address of its command loop on the
; stack, so a plain RET at the end brings the prompt back.
; =====================================================================

; The monitor's entry points (MON_PRSTR, MON_CONOUT ...) are JMPs at
; fixed addresses, so programs keep working whatever the monitor's
; version; machine.inc names them, and the codes CR and LF.
        INCLUDE "../resources/machine.inc"

        ORG     0               ; G runs from the first loaded address

START:  LXI     H,GREET         ; the greeting, two lines
        CALL    MON_PRSTR

        LXI     H,TOPMSG        ; "USER MEMORY ENDS AT "
        CALL    MON_PRSTR
        CALL    MON_GETTOP      ; HL = the last byte programs may use
        MOV     A,H
        CALL    MON_PRHEX       ; the high byte ...
        MOV     A,L
        CALL    MON_PRHEX       ; ... and the low byte: four hex digits
        MVI     C,'H'           ; one character at a time through CONOUT
        CALL    MON_CONOUT

; The codes 01-1F are the character set's symbols. The monitor shows
; those it does not use for cursor control (such as 01 a face, 03-06 the
; card suits, 0E two notes, 0F a sun) as they are.
        LXI     H,SYMBOLS
        CALL    MON_PRSTR
        RET                     ; back to the monitor's prompt

GREET:  DB      'HELLO FROM QEL!',CR,LF
        DB      'THIS PROGRAM PRINTS THROUGH THE MONITOR AT F800.',CR,LF,0
TOPMSG: DB      'USER MEMORY ENDS AT ',0
SYMBOLS:
        DB      CR,LF,01H,' ',03H,04H,05H,06H,' ',0EH,' ',0FH,CR,LF,0

        END     START
