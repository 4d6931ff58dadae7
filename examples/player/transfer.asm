; transfer.asm - sends an unpacked record to CGRAM and VRAM, in the blank
; periods below the picture, and plans how many it takes.
;
; A record is a colour section and a tile section, each ended by $FFFF.
; Colour entry: byte count (16 bits), first colour number (8 bits), the
; colours. Tile entry: word offset into the tile data (16 bits), byte count
; (16 bits), the bytes. In the tile section, $FFFE is a break marker.
;
; The buffer holds the record's even bytes and then its odd bytes. The even
; and odd bytes of tile data are the low and high bytes of VRAM words, so a
; piece of a tile entry goes out as two transfers: its low bytes to $2118
; with the address advancing after the low byte, then its high bytes to
; $2119 with the address advancing after the high byte (which bytes are the
; low ones depends on the parity of the entry's position: a colour entry's
; length is odd). The colour section is copied, bytes in order, to the
; staging area first, since CGRAM takes a colour's two bytes in turn.
;
; A blank period takes pieces while their bytes, plus PieceCost for each,
; stay within BlankBudget. The planner cuts the record into pieces and
; blanks in the main loop, into a list that the engine (in the IRQ handler)
; only has to follow. A tile entry that does not fit is cut at a tile
; boundary (every 8 x 8 tile then shows either the frame before or the frame
; after); when the piece would start inside the tile that the last piece of
; this blank ended in, the rest of that tile goes along.

; initCursor: sets up the cursor on the current direct page for the record
; of recordLength bytes in buffer unpackBuffer. A and X, Y 16-bit.
initCursor:
        rep #$30
        lda unpackBuffer
        bne cursorInBuffer1
        lda.w #Buffer0Offset
        sta.b cEvenBase
        lda.w #Buffer0Bank
        bra cursorBankChosen
cursorInBuffer1:
        lda.w #Buffer1Offset
        sta.b cEvenBase
        lda.w #Buffer1Bank
cursorBankChosen:
        sep #$20
        sta.b cBank
        sta.b cPointer+2
        sta.b cOddPointer+2
        rep #$20
        lda recordLength
        inc
        lsr
        clc
        adc.b cEvenBase
        sta.b cOddBase          ; behind the (L + 1) / 2 even bytes
        lda.w #StagingOffset
        sta.b cStaging
        lda.b cEvenBase
        sta.b cEvenPtr
        lda.b cOddBase
        sta.b cOddPtr
        sep #$20
        lda.b cBank
        sta.b cEvenPtr+2
        sta.b cOddPtr+2
        rep #$20
        stz.b cPos
        stz.b cSection
        stz.b cLeft
        rts

; recordAddress: takes a record position in A (16-bit); gives the address
; of that byte in the buffer's bank. Keeps X and Y.
recordAddress:
        lsr
        bcs oddAddress
        adc.b cEvenBase         ; the carry is clear
        rts
oddAddress:
        clc
        adc.b cOddBase
        rts

; recordWord: takes a record position in A (16-bit); gives the 16-bit value
; stored there. recordByte gives the byte, in A 16-bit. Keep X and Y.
recordWord:
        sta.b cTemp
        inc
        jsr recordAddress
        sta.b cPointer
        sep #$20
        lda [cPointer]
        sta.b cWord+1
        rep #$20
        lda.b cTemp
        jsr recordAddress
        sta.b cPointer
        sep #$20
        lda [cPointer]
        sta.b cWord
        rep #$20
        lda.b cWord
        rts
recordByte:
        jsr recordAddress
        sta.b cPointer
        lda [cPointer]
        and.w #$00FF
        rts

; stageColours: copies the colour section of the record in buffer
; unpackBuffer to its staging area, bytes in order, and sets up the planner's
; cursor. A and X, Y 16-bit afterwards.
stageColours:
        rep #$30
        phd
        lda.w #PlanCursor
        tcd
        jsr initCursor
        ldx.w #0                ; the position of the next colour entry
stageFindEnd:
        txa
        jsr recordWord
        cmp.w #$FFFF
        beq stageEndFound
        stx.b cTemp
        clc
        adc.b cTemp
        adc.w #3                ; the head and the colours
        tax
        bra stageFindEnd
stageEndFound:
        txa
        lsr
        inc
        sta.b cCount            ; words to copy: the section, rounded up
        lda.b cEvenBase
        sta.b cPointer
        lda.b cOddBase
        sta.b cOddPointer
        phb
        sep #$20
        lda.b cBank
        pha
        plb                     ; the staging area in the buffer's bank
        rep #$20
        ldx.w #0
        ldy.w #0
stageCopy:
        sep #$20
        lda [cOddPointer],y
        xba
        lda [cPointer],y
        rep #$20
        sta StagingOffset,x     ; an even byte and the odd one behind it
        inx
        inx
        iny
        cpy.b cCount
        bne stageCopy
        plb
        pld
        rts

; planRecord: walks the record set up in the planner's cursor blank by
; blank and writes its piece list; counts the blanks into plannedBlanks.
; A and X, Y 16-bit afterwards.
planRecord:
        rep #$30
        phd
        lda.w #PlanCursor
        tcd
        jsr listOfBuffer
        stz plannedBlanks
        ldy.w #0                ; the place in the list
planBlank:
        inc plannedBlanks
        lda.w #BlankBudget
        sta.b cBudget
        lda.w #$FFFF
        sta.b cLastTile
        stz.b cBlankBytes
planPiece:
        ; The common case first: a tile entry that fits whole goes into the
        ; list straight from its head; anything else (colours, a marker, the
        ; end, an entry to cut) the general way, takePiece.
        lda.b cLeft
        bne planGeneral
        lda.b cSection
        cmp.w #1
        bne planGeneral
        lda.b cPos
        jsr readTileHead
        lda.b cWord
        cmp.w #$FFFE
        bcs planGeneral         ; a break marker or the end
        lda.b cCount
        clc
        adc.w #PieceCost
        sta.b cTemp
        lda.b cBudget
        sec
        sbc.b cTemp
        bcc planGeneral         ; it does not fit whole
        sta.b cBudget
        lda.b cCount
        clc
        adc.b cBlankBytes
        sta.b cBlankBytes
        lda.b cCount
        lsr
        sta.b cTemp             ; words
        ora.w #$8000
        sta [cList],y
        iny
        iny
        lda.b cWord
        clc
        adc.w #TileData
        sta [cList],y
        iny
        iny
        clc
        adc.b cTemp
        dec                     ; the tile of the piece's last word
        lsr
        lsr
        lsr
        lsr
        lsr
        sta.b cLastTile
        lda.b cPos
        clc
        adc.w #4                ; the entry's first byte
        pha
        jsr recordAddress
        sta [cList],y           ; its low bytes
        iny
        iny
        pla
        inc
        jsr recordAddress
        sta [cList],y           ; its high bytes
        iny
        iny
        lda.b cPos
        clc
        adc.w #4
        clc
        adc.b cCount
        sta.b cPos
        bra planPiece
planGeneral:
        jsr takePiece
        bcc planBlankEnd
        lda.b pLength
        clc
        adc.b cBlankBytes
        sta.b cBlankBytes
        lda.b pLength
        ldx.b pKind
        beq planListed          ; colours: the count in bytes
        lsr                     ; tile data: the count in words, bit 15 set
        ora.w #$8000
planListed:
        sta [cList],y
        iny
        iny
        lda.b pTarget
        sta [cList],y
        iny
        iny
        lda.b pLow
        sta [cList],y
        iny
        iny
        lda.b pHigh
        sta [cList],y
        iny
        iny
        brl planPiece
planBlankEnd:
        lda.b cSection
        cmp.w #2
        beq planDone
        lda.w #0
        jsr planBlankMark
        brl planBlank
planDone:
        lda.w #$FFFF
        jsr planBlankMark
        pld
        rts

; planBlankMark: ends a blank's pieces in the list with the word in A (0,
; or $FFFF for the record's last blank) and the bytes they send.
planBlankMark:
        sta [cList],y
        iny
        iny
        lda.b cBlankBytes
        sta [cList],y
        iny
        iny
        rts

; listOfBuffer: the long pointer cList on the direct page to the piece list
; of buffer unpackBuffer. A 16-bit afterwards.
listOfBuffer:
        rep #$20
        lda unpackBuffer
        bne listOfBuffer1
        lda.w #List0Address&$FFFF
        sta.b cList
        lda.w #List0Address/65536
        sta.b cList+2
        rts
listOfBuffer1:
        lda.w #List1Address&$FFFF
        sta.b cList
        lda.w #List1Address/65536
        sta.b cList+2
        rts

; readTileHead: takes the record position of a tile entry's head in A
; (16-bit); gives the word there in cWord (the word offset, or a marker)
; and the word behind it in cCount (the byte count). The four bytes come
; from the two halves of the buffer in turn, the first from the even half
; when the position is even. A 16-bit afterwards; keeps X and Y.
readTileHead:
        phy
        lsr                     ; the place in the halves; the carry: odd
        tay
        sep #$20
        bcs oddHead
        lda [cEvenPtr],y
        sta.b cWord
        lda [cOddPtr],y
        sta.b cWord+1
        iny
        lda [cEvenPtr],y
        sta.b cCount
        lda [cOddPtr],y
        sta.b cCount+1
        rep #$20
        ply
        rts
oddHead:
        lda [cOddPtr],y
        sta.b cWord
        iny
        lda [cEvenPtr],y
        sta.b cWord+1
        lda [cOddPtr],y
        sta.b cCount
        iny
        lda [cEvenPtr],y
        sta.b cCount+1
        rep #$20
        ply
        rts

; takePiece: the next piece of the record that fits what is left of this
; blank's budget. Carry set: a piece, in pKind, pLength, pLow, pHigh and
; pTarget, taken off the budget and passed in the cursor. Carry clear: the
; blank is full, or the record is done (cSection 2). The cursor is on the
; direct page. A and X, Y 16-bit afterwards.
takePiece:
        rep #$30
        lda.b cLeft
        bne pieceOfEntry
        lda.b cSection
        beq colourSection
        cmp.w #2
        beq noPiece
        lda.b cPos
        jsr readTileHead
        lda.b cWord
        bra tileHead
colourSection:
        lda.b cPos
        jsr recordWord
        cmp.w #$FFFF
        bne colourHead
        lda.w #1                ; the end of the colour section
        sta.b cSection
        inc.b cPos
        inc.b cPos
        bra takePiece
colourHead:
        sta.b cLeft
        stz.b cKind
        lda.b cPos
        inc
        inc
        jsr recordByte
        sta.b cTarget           ; the first colour
        lda.b cPos
        clc
        adc.w #3
        sta.b cData
        clc
        adc.b cLeft
        sta.b cPos
        bra pieceOfEntry
tileHead:
        cmp.w #$FFFF
        bne tileMarker
        lda.w #2                ; the end of the record
        sta.b cSection
noPiece:
        clc
        rts
tileMarker:
        cmp.w #$FFFE
        bne tileEntry
        inc.b cPos              ; a break marker: the budget decides here
        inc.b cPos
        bra takePiece
tileEntry:
        clc
        adc.w #TileData
        sta.b cTarget
        lda.w #1
        sta.b cKind
        lda.b cCount
        sta.b cLeft
        lda.b cPos
        clc
        adc.w #4
        sta.b cData
        clc
        adc.b cLeft
        sta.b cPos

pieceOfEntry:
        lda.b cLeft
        clc
        adc.w #PieceCost
        sta.b cTemp
        lda.b cBudget
        sec
        sbc.b cTemp
        bcc pieceTooLong
        sta.b cBudget           ; the whole rest of the entry
        lda.b cLeft
        sta.b pLength
        bra pieceChosen
pieceTooLong:
        lda.b cKind
        bne tileTooLong
        clc                     ; a colour entry goes whole: the blank is full
        rts
tileTooLong:
        ; The last tile boundary that the budget reaches, in words.
        lda.b cBudget
        sec
        sbc.w #PieceCost
        bcc forcedPiece
        lsr
        clc
        adc.b cTarget
        and.w #$FFE0
        sec
        sbc.b cTarget
        beq forcedPiece
        bcc forcedPiece
        bra splitChosen
forcedPiece:
        lda.b cTarget           ; the piece starts in the last piece's tile?
        lsr
        lsr
        lsr
        lsr
        lsr
        cmp.b cLastTile
        beq forcedInTile
        clc                     ; the blank is full
        rts
forcedInTile:
        lda.b cTarget
        ora.w #31
        inc
        sec
        sbc.b cTarget           ; words to the end of that tile
splitChosen:
        asl                     ; in bytes
        cmp.b cLeft
        bcc splitFits
        lda.b cLeft
splitFits:
        sta.b pLength
        clc
        adc.w #PieceCost
        sta.b cTemp
        lda.b cBudget
        sec
        sbc.b cTemp
        bcs budgetLeft
        lda.w #0
budgetLeft:
        sta.b cBudget
pieceChosen:
        lda.b cKind
        sta.b pKind
        lda.b cTarget
        sta.b pTarget
        lda.b cKind
        bne tileSources
        lda.b cStaging
        clc
        adc.b cData
        sta.b pLow
        bra sourcesSet
tileSources:
        lda.b cData
        jsr recordAddress
        sta.b pLow
        lda.b cData
        inc
        jsr recordAddress
        sta.b pHigh
sourcesSet:
        lda.b cData
        clc
        adc.b pLength
        sta.b cData
        lda.b cLeft
        sec
        sbc.b pLength
        sta.b cLeft
        lda.b pLength
        lsr                     ; colours and VRAM words: two bytes each
        clc
        adc.b cTarget
        sta.b cTarget
        lda.b cKind
        beq lastTileNone
        lda.b cTarget
        dec                     ; the tile of the piece's last word
        lsr
        lsr
        lsr
        lsr
        lsr
        sta.b cLastTile
        sec
        rts
lastTileNone:
        lda.w #$FFFF
        sta.b cLastTile
        sec
        rts

; engineBlank: called by the IRQ handler once the display is blank below
; the picture. When the engine has a record and its first blank has come,
; sends this blank's pieces of the list by DMA channels 2 to 4; after the last, the
; frame is applied. A and X, Y 16-bit; the direct page is kept.
engineBlank:
        rep #$30
        lda engineActive
        bne engineHasRecord
        rts
engineHasRecord:
        lda blankCount
        sec
        sbc engineStart
        bpl engineBegins        ; signed: the counters run round
        rts
engineBegins:
        lda engineStarted
        beq engineFirstBlank
        stz shownFrame          ; the picture drawn since the first blank mixes two frames
        bra engineGoing
engineFirstBlank:
        inc engineStarted       ; the picture that ended here is still whole
engineGoing:
        phd
        lda.w #EngineCursor
        tcd
        jsr readPosition
        sta.b cStart
        lda positionDot
        sta.b cStart+2
        ldy.b cListIndex
        sty.b cFirst
enginePiece:
        lda [cList],y           ; the count; 0 ends the blank, $FFFF the record
        bmi engineTileOrEnd
        bne engineColours
        brl engineBlankDone
engineColours:
        sta DAS4L               ; in bytes
        iny
        iny
        lda [cList],y
        sep #$20
        sta CGADD               ; the first colour
        rep #$20
        iny
        iny
        lda [cList],y
        sta A1T4L
        iny
        iny
        iny
        iny
        sep #$20
        lda #$10
        sta MDMAEN
        rep #$20
        bra enginePiece
engineTileOrEnd:
        cmp.w #$FFFF
        beq engineRecordDone
        and.w #$7FFF            ; in words: the low bytes, then as many high bytes
        sta DAS2L
        sta DAS3L
        iny
        iny
        lda [cList],y
        tax                     ; the VRAM word address
        iny
        iny
        lda [cList],y
        sta A1T2L
        iny
        iny
        lda [cList],y
        sta A1T3L
        iny
        iny
        sep #$20
        stz VMAIN               ; the address advances after the low byte
        stx VMADDL
        lda #$04
        sta MDMAEN
        lda #$80
        sta VMAIN               ; after the high byte
        stx VMADDL
        lda #$08
        sta MDMAEN
        rep #$20
        bra enginePiece
engineBlankDone:
        jsr noteBlank
        iny                     ; behind the mark and the bytes
        iny
        iny
        iny
        sty.b cListIndex
        pld
        rts
engineRecordDone:
        jsr noteBlank
        pld
        jsr finishRecord
        rts

; engineChannels: sets up the engine's DMA channels for the record in the
; buffer of the cursor on the direct page: channel 2 sends the low bytes of
; tile data, channel 3 the high bytes, channel 4 colours; all from the
; buffer's bank to one register. No other code uses these channels. Leaves
; A 16-bit.
engineChannels:
        sep #$20
        lda.b cBank
        sta A1B2
        sta A1B3
        sta A1B4
        lda #DmaOneRegister
        sta DMAP2
        sta DMAP3
        sta DMAP4
        lda #VMDATAL&$FF
        sta BBAD2
        lda #VMDATAL+1&$FF
        sta BBAD3
        lda #CGDATA&$FF
        sta BBAD4
        rep #$20
        rts

; noteBlank: what the engine sent in this blank and where its transfers
; ended, and the latest end since the start, for the benchmark and the
; tests. Y is the place of the word that ended the blank's pieces; keeps Y.
noteBlank:
        stz blankSerial         ; the notes are being written
        tya
        sec
        sbc.b cFirst
        lsr
        lsr
        lsr
        sta blankPieces         ; 8 bytes a piece
        iny
        iny
        lda [cList],y           ; the bytes behind the mark
        sta blankBytes
        dey
        dey
        lda.b cStart
        sta transferStart
        lda.b cStart+2
        sta transferStart+2
        jsr readPosition
        sta transferLine
        ldx positionDot
        stx transferDot
        lda blankCount
        sta blankSerial
        lda transferLine
        cmp.w #LastPictureLine+1
        bcs endCounted
        adc.w #262              ; in the next video frame (the carry is clear)
endCounted:
        cmp latestEnd
        bcc endNotLater
        bne endLater
        cpx latestEnd+2
        bcc endNotLater
endLater:
        sta latestEnd
        stx latestEnd+2
        lda blankPieces
        sta latestPieces
        lda blankBytes
        sta latestBytes
endNotLater:
        rts

; finishRecord: the engine's record has been applied in this blank. Hands
; the frame it leads to to the IRQ handler to publish once a whole picture of
; it has been drawn, and sets the blank in which the next record should end.
finishRecord:
        rep #$30
        stz engineActive
        lda engineFrame
        sta pendingFrame
        stz heldFrames
        lda engineClosing
        beq notClosing
        inc loopCount
notClosing:
        lda blankCount
        clc
        adc.w #HoldFrames
        sta nextEnd
        ; Frame 1 complete: the NMI handler switches the display on; when its
        ; NMI of this blank has already passed, it is switched on here (the
        ; vertical blank lasts until the next picture).
        lda pictureReady
        bne revealDone
        lda.w #1
        sta pictureReady
        jsr readScanLine
        cmp.w #NmiLine
        bcc revealDone
        sep #$20
        lda #$0F
        sta INIDISP
revealDone:
        rep #$30
        rts

; readPosition: latches the H and V counters; gives the scan line (0 to
; 261) in A and keeps the dot (0 to 339) in positionDot. Leaves A 16-bit,
; keeps X and Y.
readPosition:
        sep #$20
        lda STAT78              ; the next OPHCT and OPVCT reads give bits 0-7
        lda SLHV                ; latch
        lda OPHCT
        sta positionDot
        lda OPHCT
        and #$01                ; bit 8; the other bits are open bus
        sta positionDot+1
        lda OPVCT
        xba
        lda OPVCT
        and #$01
        xba
        rep #$20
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
