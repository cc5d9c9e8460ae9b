; SPDX-License-Identifier: MIT
; every directive and expression form
        ORG 100H
START:  LXI SP,STACK
        MVI A,HIGH(TABLE) + LOW 1234H
        CALL SUB
        JMP START
SUB:    RET
TABLE:  DB 1, 'AB', -1, 0FFH AND NOT 0F0H
        DW TABLE, $ + 2, 10 SHL 2 OR 1
N       EQU (3 * 4 MOD 5) / 2 XOR 1
M       =   N SHR 1
        DS 16
STACK:
        INCLUDE 'a.inc'
        END START
