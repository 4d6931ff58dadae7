; transfer.asm - applies an unpacked record to CGRAM and VRAM.
;
; A record is a colour section and a tile section, each ended by $FFFF.
; Colour entry: byte count (16 bits), first colour number (8 bits), the
; colours. Tile entry: word offset into the tile data (16 bits), byte count
; (16 bits), the bytes. In the tile section, $FFFE is a break marker.
;
; Every entry goes out by DMA, and each transfer must lie inside the blank
; period below the picture, from scan line FirstBlankLine until DmaEndLine
; begins. Break markers are where the converter expects a blank period to be
; full; the player does not rely on them: before each transfer it reads the
; V counter and works out whether the transfer still fits into what is left
; of the blank, and when it does not, waits for the next one. An entry too
; long for one blank period goes out in pieces of at most MaxPiece bytes.

; applyRecord: waits until the frame on screen has been held for HoldFrames
; video frames, then writes the record in the record buffer in as few blank
; periods as it fits into. A 8-bit and X, Y 16-bit afterwards.
applyRecord:
        jsr waitForBlank
        rep #$20
        lda heldFrames
        cmp.w #HoldFrames
        bcc applyRecord
        stz shownFrame          ; the whole picture of one frame is no longer certain
        rep #$30
        ldx.w #0
colourLoop:
        lda.l recordBuffer,x
        cmp.w #$FFFF
        beq coloursDone
        sta.b entryLength
        lda.l recordBuffer+2,x
        and.w #$00FF
        sta.b entryTarget       ; the first colour number
        txa
        clc
        adc.w #3                ; the colours follow the 3-byte head
        sta.b entrySource
        sep #$20
        stz.b entryKind
        jsr sendEntry
        ldx.b entrySource       ; behind the entry's last byte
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
        inx                     ; break marker: the next transfer's own check decides
        inx
        bra tileLoop
tileEntry:
        clc
        adc.w #TileData
        sta.b entryTarget
        lda.l recordBuffer+2,x
        sta.b entryLength
        txa
        clc
        adc.w #4                ; the bytes follow the 4-byte head
        sta.b entrySource
        sep #$20
        lda #1
        sta.b entryKind
        jsr sendEntry
        ldx.b entrySource
        bra tileLoop
tilesDone:
        jsr revealFirstFrame
        sep #$20
        rts

; sendEntry: sends entryLength bytes from entrySource in the record buffer to
; entryTarget (a colour number when entryKind is 0, a VRAM word address when
; it is 1), in pieces of at most MaxPiece bytes, each inside a blank period.
; Leaves entrySource behind the entry's last byte; A and X, Y 16-bit.
sendEntry:
        rep #$30
        lda.b entryLength
        beq sendDone
        cmp.w #MaxPiece+1
        bcc pieceChosen
        lda.w #MaxPiece
pieceChosen:
        sta.b pieceLength
        jsr waitForRoom
        sep #$20
        lda.b entryKind
        bne tileTarget
        lda.b entryTarget
        sta CGADD
        lda #DmaOneRegister
        sta DMAP0
        lda #CGDATA&$FF
        sta BBAD0
        bra targetSet
tileTarget:
        rep #$20
        lda.b entryTarget
        sta VMADDL
        sep #$20
        lda #DmaTwoRegisters    ; low byte to $2118, high byte to $2119
        sta DMAP0
        lda #VMDATAL&$FF
        sta BBAD0
targetSet:
        lda #recordBuffer/65536
        sta A1B0
        rep #$20
        lda.b entrySource
        sta A1T0L
        clc
        adc.b pieceLength
        sta.b entrySource
        lda.b pieceLength
        sta DAS0L
        lsr                     ; two bytes to a colour and to a VRAM word
        clc
        adc.b entryTarget
        sta.b entryTarget
        lda.b entryLength
        sec
        sbc.b pieceLength
        sta.b entryLength
        sep #$20
        lda #$01
        sta MDMAEN              ; the processor waits until the transfer is done
        bra sendEntry
sendDone:
        rts

; waitForRoom: returns when a transfer of pieceLength bytes, started now,
; ends before scan line DmaEndLine of the blank period that the V counter is
; in: at BytesPerLine bytes a line, rounded up, and one line more. Waits for
; the next blank period when that is not so. Leaves A 16-bit, keeps X and Y.
waitForRoom:
        rep #$20
        lda.b pieceLength
        clc
        adc.w #BytesPerLine-1
        lsr
        lsr
        lsr
        lsr
        lsr
        lsr
        lsr                     ; / BytesPerLine
        inc
        sta.b pieceLines
roomCheck:
        jsr readScanLine
        cmp.w #FirstBlankLine
        bcc roomInNextBlank     ; the picture is being drawn
        clc
        adc.b pieceLines
        cmp.w #DmaEndLine+1
        bcc roomFound
roomInNextBlank:
        jsr waitForBlank
        bra roomCheck
roomFound:
        rts

; readScanLine: the V counter, 0 to 261. Leaves A 16-bit, keeps X and Y.
readScanLine:
        sep #$20
        lda STAT78              ; the next OPVCT read gives bits 0-7
        lda SLHV                ; latch
        lda OPVCT
        xba
        lda OPVCT
        and #$01                ; bit 8; the other bits are open bus
        xba
        rep #$20
        rts

; waitForBlank: waits for the next IRQ on the picture's last line, after
; which the blank period has begun. A 8-bit afterwards.
waitForBlank:
        sep #$20
        lda blankCount
waitForBlankLoop:
        cmp blankCount
        beq waitForBlankLoop
        rts

; revealFirstFrame: once the first record, frame 1 complete, has been
; written, lets the NMI handler switch the display on; when its NMI of this
; blank period has already passed, switches it on here (the vertical blank
; lasts until the next picture, as the transfers end before DmaEndLine).
; A 16-bit afterwards.
revealFirstFrame:
        sep #$20
        lda pictureReady
        bne revealDone
        lda #1
        sta pictureReady
        jsr readScanLine
        cmp.w #NmiLine
        bcc revealDone          ; the NMI handler will do it
        sep #$20
        lda #$0F
        sta INIDISP
revealDone:
        rep #$20
        rts
