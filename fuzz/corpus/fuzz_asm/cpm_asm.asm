* CP/M ASM STYLE: LABELS WITHOUT COLONS, $ INSIDE NAMES, ! BETWEEN
* STATEMENTS, IF/ENDIF, SET, NUMBERS IN EVERY RADIX, REGISTERS AS NUMBERS.
BDOS$ENTRY EQU   0005H
PRINT$STR  EQU   9
TRUE    EQU     0FFFFH
FALSE   EQU     NOT TRUE
DEBUG   EQU     FALSE
CR      EQU     13
LF      EQU     0AH
        ORG     100H
START   LXI     SP,STACK
        MVI     C,PRINTSTR
        LXI     D,MSG
        CALL    BDOSENTRY
        IF      DEBUG
        HLT
        ENDIF
        IF      NOT DEBUG
        MVI     A,1010B ! MVI B,17Q ! MVI C,17O
        ENDIF
        MOV     A,0+7           ;A IS REGISTER 7
        MOV     B,M
        ADD     2*2             ;H IS REGISTER 4
        LXI     H,MSG+3
        MVI     D,(LF SHL 1) OR 1
        MVI     E,-1 AND 0FFH
        ANI     0F0H XOR 0FFH
        CPI     20 MOD 6
        JMP     0
MSG     DB      'HI',CR,LF,'$'
N       SET     1
N       SET     N+N
        DB      N, 99D, 255-N
        DS      4
STACK   EQU     $
        END     START
