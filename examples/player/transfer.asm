; transfer.asm - applies an unpacked record to CGRAM and VRAM.
;
; A record is a colour section and a tile section, each ended by $FFFF.
; Colour entry: byte count (16 bits), first colour number (8 bits), the
; colours. Tile entry: word offset into the tile data (16 bits), byte count
; (16 bits), the bytes. In the tile section, $FFFE is a break marker: what
; follows it waits for the next blank period.
;
; The writes go in groups: a group starts at the line below the picture,
; where the IRQ handler has just blanked the display, and keeps the display
; blank until it ends, so that every DMA transfer reaches VRAM and CGRAM.

; applyRecord: waits until the frame on screen has been held for HoldFrames
; video frames, then writes the record in the record buffer, one group per
; blank period. A 8-bit and X, Y 16-bit afterwards.
applyRecord:
        jsr waitForBlank
        rep #$20
        lda heldFrames
        cmp.w #HoldFrames
        bcc applyRecord
        jsr beginGroup
        rep #$30
        ldx.w #0
colourLoop:
        lda.l recordBuffer,x
        cmp.w #$FFFF
        beq coloursDone
        sta.b entryLength
        sta DAS0L
        sep #$20
        lda.l recordBuffer+2,x
        sta CGADD
        lda #DmaOneRegister
        sta DMAP0
        lda #CGDATA&$FF
        sta BBAD0
        rep #$20
        txa
        clc
        adc.w #3                ; the colours follow the 3-byte head
        sta A1T0L
        adc.b entryLength
        tax
        jsr startDma
        bra colourLoop
coloursDone:
        inx
        inx
tileLoop:
        lda.l recordBuffer,x
        cmp.w #$FFFF
        beq tilesDone
        cmp.w #$FFFE
        bne tileEntry
        jsr endGroup            ; break marker
        jsr waitForBlank
        jsr beginGroup
        rep #$30
        inx
        inx
        bra tileLoop
tileEntry:
        clc
        adc.w #TileData
        sta VMADDL
        lda.l recordBuffer+2,x
        sta.b entryLength
        sta DAS0L
        sep #$20
        lda #DmaTwoRegisters    ; low byte to $2118, high byte to $2119
        sta DMAP0
        lda #VMDATAL&$FF
        sta BBAD0
        rep #$20
        txa
        clc
        adc.w #4                ; the bytes follow the 4-byte head
        sta A1T0L
        adc.b entryLength
        tax
        jsr startDma
        bra tileLoop
tilesDone:
        jsr endGroup
        rts

; startDma: starts DMA channel 0 from the record buffer's bank, with mode,
; register, address and count already set. The processor waits until the
; transfer is done. Leaves A 16-bit.
startDma:
        sep #$20
        lda #recordBuffer/65536
        sta A1B0
        lda #$01
        sta MDMAEN
        rep #$20
        rts

; waitForBlank: waits for the next IRQ at the line below the picture. A 8-bit
; afterwards.
waitForBlank:
        sep #$20
        lda blankCount
waitForBlankLoop:
        cmp blankCount
        beq waitForBlankLoop
        rts

; beginGroup: called at the start of a blank period. Keeps the display blank
; until endGroup and says that the whole picture of a frame is no longer on
; screen. A 8-bit afterwards.
beginGroup:
        sep #$20
        lda #1
        sta transferBusy
        rep #$20
        lda videoFrames
        sta groupStartFrame
        stz shownFrame
        sep #$20
        rts

; endGroup: the group is written. If the vertical blank has already begun,
; the NMI handler has left the display blank, so it is switched on here;
; otherwise the NMI handler does it. A 8-bit afterwards.
endGroup:
        sep #$20
        stz transferBusy
        rep #$20
        lda videoFrames
        cmp groupStartFrame
        sep #$20
        beq endGroupDone
        lda #$0F
        sta INIDISP
endGroupDone:
        rts
