        TITLE   M80 style: Microsoft's MACRO-80
        SUBTTL  segments, publics, DEFB and friends, conditionals on arguments
        .8080
        .RADIX  10
        ASEG
        PUBLIC  ENTRY1
        ORG     300H
CONOUT  EQU     2
ENTRY1::MVI     C,CONOUT
        LXI     H,TABLE
;; a byte when an argument is given, else 0FFH
OPT     MACRO   ARG
        IFNB    <ARG>
        DEFB    ARG
        ENDIF
        IFB     <ARG>
        DEFB    0FFH
        ENDIF
        ENDM
;; two arguments the same: one byte, else both
PAIR    MACRO   A1,A2
        IFIDN   <A1>,<A2>
        DEFB    A1
        ELSE
        DEFB    A1,A2
        ENDIF
        ENDM
        OPT     7
        OPT
        OPT     <1,2>
        PAIR    3,3
        PAIR    4,5
        IFDEF   CONOUT
        DEFB    HIGH 1234H, LOW 1234H
        ENDIF
        IFNDEF  UNDEFINED
        DEFB    1 EQ 1, 1 NE 1, 2 LT 3, 3 LE 2, 4 GT 4, 4 GE 4
        ENDIF
TABLE:  DEFW    TABLE, ENTRY1
        DC      'OK'
        DEFS    2,0
        DEFM    'M80'
        END     ENTRY1
