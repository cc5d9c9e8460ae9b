; SPDX-License-Identifier: MIT
; MAC style: macros with parameters and LOCAL labels, REPT, IRP, IRPC,
; EXITM, ELSE, nested conditionals, and & joining a parameter to text.
        ORG     200H
; load a register pair with a word, or clear it when the word is zero
LOADP   MACRO   RP,VAL
        IF      VAL
        LXI     RP,VAL
        ELSE
        LXI     RP,0
        ENDIF
        ENDM
; a delay loop: each call has a loop label of its own
DELAY   MACRO   N
        LOCAL   AGAIN
        MVI     A,N
AGAIN:  DCR     A
        JNZ     AGAIN
        ENDM
; store A in a numbered byte: STOREIN 1 stores in BUF1
STOREIN MACRO   X
        STA     BUF&X
        ENDM
; up to three NOPs, however many are asked for
PAD     MACRO   N
        IF      N GT 3
        NOP ! NOP ! NOP
        EXITM
        ENDIF
        REPT    N
        NOP
        ENDM
        ENDM
START:  LOADP   H,1234H
        LOADP   D,0
        DELAY   5
        DELAY   10
        STOREIN 1
        STOREIN 2
        PAD     2
        PAD     9
        IRP     R,<B,C,D>
        INR     R
        ENDM
        IRPC    CH,XY
        DB      '&CH'
        ENDM
        REPT    2
        IF      1
        IF      0
        DB      0EEH
        ELSE
        DB      0DDH
        ENDIF
        ENDIF
        ENDM
        RET
BUF1:   DS      1
BUF2:   DS      1
        END
