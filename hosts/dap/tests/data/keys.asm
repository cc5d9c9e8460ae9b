; SPDX-License-Identifier: MIT
; A program for the debug adapter's tests: waits for a key, keeps it in KEY and prints it.
MON_WAITKEY EQU 0F803H
MON_CONOUT EQU  0F809H
        ORG     0
START:  CALL    MON_WAITKEY
        STA     KEY
        MOV     C,A
        CALL    MON_CONOUT
        RET
KEY:    DB      0
        END     START
