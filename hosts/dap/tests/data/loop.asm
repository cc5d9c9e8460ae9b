; SPDX-License-Identifier: MIT
; A program for the debug adapter's tests: twice round a loop that calls a subroutine.
        ORG     0
START:  MVI     A,2             ; twice round the loop
        LXI     H,COUNT
LOOP:   CALL    BUMP
        DCR     A
        JNZ     LOOP
        MVI     B,5
        RET                     ; back to the monitor
BUMP:   INR     M
        RET
COUNT:  DB      0
        END     START
