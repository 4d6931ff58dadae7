; 64tass twin of tour.asm: the same program in that assembler's notation.
screen      = $2100
vramPort    = $2118
count       = 12
scratch     = $10

            * = 0
            .logical $808000
            .as
            .xs
Reset       sei
            clc
            xce
            rep #$30
            ldx @w #$1fff
            txs
            lda @w #((count*2)+1)
            sta @b scratch
            ldx @w #0
copy        lda @l Table,x
            sta @l $7e2000,x
            inx
            inx
            cpx @w #(TableEnd-Table)
            bne copy
            jsr @w Clear
            jsl Far
            lda @w <>Table
            lda @w #<>Message
            pea <>Message
            per Later
            brl Later
Clear       ldy @w #(count-1)
clearLoop   lda @w #0
            sta @b (scratch),y
            sta @b [scratch],y
            sta @b scratch+2,x
            lda @b 1,s
            dey
            bpl clearLoop
            rts
Table       .word 1, 2, 3, count, (Reset & $ffff), (TableEnd-Table)
            .long Far, Reset, $123456
TableEnd
Message     .text "Hello, 65816!"
            .byte 0, $ff, 200
            .include "tour_data.s"
Later       sep #$20
            lda #(screen/256)
            sta @w screen
            lda #$8f
            sta @w screen
            bit @b scratch
            beq Later
            jmp @w Later
            .fill $80ff00 - *
Tiles       .binary "tiles.bin", 0, 256
            .endlogical
            .logical $818000
            .binary "tiles.bin", 256
Far         phb
            phk
            plb
            lda @w <>Far
            ldx @w <>FarData,y
            jsr @w FarSub
            jmp (FarTable,x)
FarSub      plb
            rtl
FarTable    .word (FarSub & $ffff), (Far & $ffff)
FarData     .char -1, -128, 127
            .fill $820000 - *
            .endlogical
            .logical $828000
Bank82      lda @l Table
            ldy @w <>Bank82
            jml Reset
            mvn $7e,$81
            .long Bank82, Tiles
            .fill $828100 - *
            nop
            .endlogical
