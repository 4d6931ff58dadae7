; play.asm - the main loop: unpack a record, apply it, go on with the next.

; playAnimation: never returns. Record 0 of the frame table is frame 1
; complete; record i leads from frame i to frame i + 1; the last record, the
; one in front of the table's terminator, leads from the last frame back to
; frame 1, after which the loop goes on with record 1.
playAnimation:
        jsr unpackRecord        ; while the frame before is still being held
        jsr applyRecord
        jsr finishRecord
        bra playAnimation

; findTableEntry: takes the record number in A (16-bit); leaves the offset of
; its frame table entry (6 bytes each) in X and in tableOffset. A and X
; 16-bit.
findTableEntry:
        rep #$30
        asl
        sta.b tableOffset       ; 2 n
        asl
        clc
        adc.b tableOffset       ; 4 n + 2 n
        sta.b tableOffset
        tax
        rts

; finishRecord: the record recordIndex has been applied. Works out the frame
; that the picture now shows, hands it to the IRQ handler to publish once a
; whole picture of it has been drawn, and chooses the next record.
finishRecord:
        rep #$30
        lda recordIndex
        inc
        sta.b nextRecord
        jsr findTableEntry
        lda.l frameTable+2,x    ; the next entry's bank count: $FFFF only in the terminator
        cmp.w #$FFFF
        bne recordInSequence
        inc loopCount           ; the closing record: frame 1 again, and from there on
        lda.w #1                ; with the record from frame 1 to frame 2
        sta pendingFrame
        sta recordIndex
        bra recordChosen
recordInSequence:
        lda.b nextRecord        ; record i leads to frame i + 1
        sta pendingFrame
        sta recordIndex
recordChosen:
        stz heldFrames          ; after pendingFrame: the IRQ handler reads it at 2
        rts
