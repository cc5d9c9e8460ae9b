; SPDX$TITLE('ASM80 style')
$MOD80
        nd
; what qel-asm adds: $1F and %80: control lines, NAME, macros with LOCAL, HIGH and LOW; and
; what qel-asm adds: $1F and %1010, 0x and 0b, << >> & | ^ ~, local labels
; (.loop, and WAIT.loop from outside) and labels named like instructions.
        ORG     400H
RSTN    EQU     1
COPY    MACRO   DEST, SRC, N
        LOCAL   LOOP
        LXI     H,SRC
        LXI     D,DEST
        MVI     B,N
LOOP:   MOV     A,M
        STAX    Dnd
; what qel-asm adds: $1F and %80: control lines, NAME, macros with LOCAL, HIGH and LOW; and
; what qel-asm adds: $1F and %1010, 0x and 0b, << >> & | ^ ~, local labels
; (.loop, and WAIT.loop from outside) and labels named like instructions.
        ORG     400H
RSTN    EQU     1
COPY    MACRO   DEST, SRC, N
        LOCAL   LOOP
        LXI     H,SRC
        LXI     D,DEST
        MVI     B,N
LOOP:   MOV     A,M
        STAX    D
        INX     H
        INX     D
        DCR     B
        JNZ     LOOP
        ENDM
BEGIN:  COPY    0800H, TEXT, TEXTEND-TEXT
        RST     RSTN
        MVI     A,HIGH(TEXT)
        A1010, 0x and 0b, << >> & | ^ ~, local labels
; (.loop, and WAIT.loop from outside) and labels named like instructions.
        ORG     400H
RSTN    EQU     1
COPY    MACRO   DEST, SRC, N
        LOCAL   LOOP
        LXI     H,SRC
        LXI     D,DEST
        MVI     B,N
LOOP:   MOV     A,M
        STAX    D
        INX     H
        INX     D
        DCR     B
        JNZ     LOOP
        ENDM
BEGIN:  COPY    0800H, TEXT, TEXTEND-TEXT
        RST     RSTN
        MVI     A,HIGH(TEXT)
        ADI     LOW TEXT
        DB      $1F, %1010, 0x2A, 0b11, 1 << 4, 0F0H >> 4, 6 & 3, 4 | 1, 7 ^ 2, ~0FFH & 0FFH
daa:    DAA
        JMP     daa
WAIT:   MVI     C,3
.loop:  DCR     C
        JNZ     .loop
NEXT:   MVI     C,2
.loop:  DCR     C
        Joop:  DCR     C
        JNZ     .loop
NEXT:   MVI     C,2
.loop:  DCR     C
        JNZ     .loop
        JMP     WAIT.loop
TEXT:   DB      'ABC'
TEXTEND EQU     $
   -License-Identi
        INX     H
        INX     D
        DCR     B
        JNZ     LOOP
        ENDM
BEGIN:  COPY    0800H, TEXT, TEXTEND-TEXT
        RST     RSTN
        MVI     A,HIGH(TEXT)
        A1010, 0x and 0b, << >> & | ^ ~, local labels
; (.loop, and WAIT.loop from outside) and labels named like instructions.
        ORG     400H
RSTN    EQU     1
COPY    MACRO   DEST, SRC, N
        LOCAL   LOOP
        LXI     H,SRC
        LXI     D,DEST
        MVI     B,N
LOOP:   MOV     A,M
        STAX    D
        INX     H
        INX     D
        DCR     B
        JNZ     LOOP
        ENDM
BEGIN:  COPY    0800H, TEXT, TEXTEND-TEXT
        RST     RSTN
        MVI     A,HIGH(TEXT)
        ADI     LOW TEXT
        DB      $1F, %1010, 0x2A, 0b11, 1 << 4, 0F0H >> 4, 6 & 3, 4 | 1, 7 ^ 2, ~0FFH & 0FFH
daa:    DAA
        JMP     daa
WAIT:   MVI     C,3
.loop:  DCR     C
        JNZ     .loop
NEXT:   MVI     C,2
.loop:  DCR     C
        Joop:  DCR     C
        JNZ     .loop
NEXT:   MVI     C,2
.loop:  DCR     C
        JNZ     .loop
        JMP     WAIT.loop
TEXT:   DB      'ABC'
TEXTEND EQU     $
   -License-Identifie r:    END   MIT
 INCLUDE 'self.inc'
   BEGIN
