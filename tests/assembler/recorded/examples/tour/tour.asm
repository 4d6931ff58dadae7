; A small program over three LoROM banks: code, data, an include file and a
; binary file that runs across a bank boundary.
screen      equ $2100
public vramPort equ $2118
count       equ 12
scratch     equ $10                 ; direct page pointer

            org $808000
Reset:      sei
            clc
            xce
            rep #$30
            ldx.w #$1FFF
            txs
            lda.w #count*2+1        ; left to right: (count*2)+1
            sta.b scratch
            ldx.w #0
copy:       lda.l Table,x
            sta.l $7E2000,x
            inx
            inx
            cpx.w #TableEnd-Table
            bne copy
            jsr Clear
            jsl.l Far
            lda Table               ; an address in this bank: its offset
            lda.w #Message          ; the offset of a label in this bank
            pea Message
            per Later
            brl Later
Clear:      ldy.w #count-1
clearLoop   lda.w #0
            sta (scratch),y
            sta [scratch],Y
            sta.b scratch+2,x
            lda 1,s
            dey
            bpl clearLoop
            rts
Table:      dc.w 1, 2, 3, count, Reset&$FFFF, TableEnd-Table
            dc.l Far, Reset, $123456
TableEnd:
Message:    dc.b "Hello, 65816!", 0, $ff, 200
            include "tour_data.inc"
Later:      sep #$20
            lda.b #screen/256
            sta screen
            lda.b #$8F
            sta.w screen
            bit.b scratch
            beq Later
            jmp Later
            pad $80FF00
Tiles:      incbin "tiles.bin"      ; 300 bytes: 256 here, 44 in the next bank
Far:        phb
            phk
            plb
            lda Far
            ldx.w FarData,y
            jsr FarSub
            jmp (FarTable),x
FarSub:     plb
            rtl
FarTable:   dc.w FarSub&$FFFF, Far&$FFFF
FarData:    dc.b -1, -128, 127
            pad
Bank82:     lda.l Table
            ldy Bank82
            jmp.l Reset
            mvn.w #$7E81
            dc.l Bank82, Tiles
            pad $828100
            nop
