; play.asm - the main loop: unpack a record, plan it, hand it to the
; transfer engine, go on with the next in the other buffer.

; playAnimation: never returns. Record 0 of the frame table is frame 1
; complete; record i leads from frame i to frame i + 1; the last record, the
; one in front of the table's terminator, leads from the last frame back to
; frame 1, after which the loop goes on with record 1.
playAnimation:
        ldx.w #unpackStart
        jsr noteTime
        jsr unpackRecord        ; while the engine applies the record before
        ldx.w #unpackEnd
        jsr noteTime
        jsr stageColours
        jsr planRecord
        ldx.w #planEnd
        jsr noteTime
        jsr chooseNext
        jsr handOver
        rep #$30
        lda unpackBuffer
        eor.w #1
        sta unpackBuffer
        bra playAnimation

; noteTime: stores videoFrames, the scan line and irqLines at X
; (for the benchmark). A and X, Y 16-bit afterwards.
noteTime:
        rep #$30
        sei                     ; the IRQ handler reads the counters as well
noteTimeAgain:
        lda videoFrames
        sta $0000,x
        jsr readScanLine
        sta $0002,x
        lda videoFrames
        cmp $0000,x
        bne noteTimeAgain       ; the NMI came in between
        lda irqLines
        sta $0004,x
        cli
        rts

; findTableEntry: takes the record number in A (16-bit); leaves the offset of
; its frame table entry (6 bytes each) in X. A and X 16-bit.
findTableEntry:
        rep #$30
        asl
        sta.b cTemp             ; 2 n (on whatever direct page is set: scratch)
        asl
        clc
        adc.b cTemp             ; 4 n + 2 n
        tax
        rts

; chooseNext: the record recordIndex has been unpacked. Works out the frame
; that it leads to and chooses the next record to unpack.
chooseNext:
        rep #$30
        lda.w #0
        sta closing
        lda recordIndex
        inc
        sta leadsTo             ; record i leads to frame i + 1
        jsr findTableEntry
        lda.l frameTable+2,x    ; the next entry's bank count: $FFFF only in the terminator
        cmp.w #$FFFF
        bne recordInSequence
        lda.w #1                ; the closing record: frame 1 again, and from there on
        sta leadsTo             ; with the record from frame 1 to frame 2
        sta closing
        sta recordIndex
        rts
recordInSequence:
        lda leadsTo
        sta recordIndex
        rts

; handOver: waits until the engine has applied the record before, then gives
; it the record just planned: it is to end in blank nextEnd, so it begins
; plannedBlanks - 1 blanks earlier, or in the next blank when that is past.
handOver:
        rep #$30
handOverWait:
        lda engineActive
        bne handOverWait
        phd
        lda.w #EngineCursor
        tcd
        jsr initCursor
        jsr listOfBuffer
        jsr engineChannels
        stz.b cListIndex
        pld
        lda leadsTo
        sta engineFrame
        lda closing
        sta engineClosing
        stz engineStarted
        lda nextEnd
        sec
        sbc plannedBlanks
        inc
        sta engineStart
        lda blankCount
        inc
        sta.b cTemp
        lda engineStart
        sec
        sbc.b cTemp             ; signed: the counters run round
        bpl startChosen
        lda.b cTemp
        sta engineStart
startChosen:
        lda.w #1
        sta engineActive
        rts
