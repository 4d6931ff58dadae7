; unpack.asm - unpacks a record of the frame data into the record buffer.
;
; A packed record is two code streams back to back: first the bytes at even
; positions of the record, then those at odd positions. A code byte n below
; $80 is followed by one byte that stands n + 1 times; a code byte n of $80
; or more is followed by n - $7F bytes that stand as they are. The streams
; carry no length: the even one gives (L + 1) / 2 bytes and the odd one
; L / 2, for a record of L bytes as the frame table gives it.
;
; The frame data may run across bank boundaries, and so may a record or a
; code: the reader takes the bank from sourcePointer and the offset from Y,
; and when Y runs past $FFFF goes on at offset $8000 of the next bank.

; unpackRecord: unpacks record recordIndex into recordBuffer and keeps its
; length in recordLength. Leaves A 8-bit and X, Y 16-bit.
unpackRecord:
        rep #$30
        lda recordIndex
        jsr findTableEntry
        lda.l frameTable+4,x
        sta recordLength
        ; The entry gives the bank position of the record in the frame data:
        ; the bank count in the high word, the offset within the bank (below
        ; $8000) in the low word. Added to the address of frameData, an offset
        ; past $FFFF carries into the bank; either way the result lies in the
        ; upper half of its bank.
        lda.l frameTable,x
        clc
        adc.w #frameData&$FFFF
        ora.w #$8000
        tay
        sep #$20
        lda.l frameTable+2,x
        adc #frameData/65536    ; with the carry of the offset
        sta.b sourcePointer+2
        stz.b sourcePointer
        stz.b sourcePointer+1

        rep #$20
        lda recordLength
        inc
        lsr
        sta.b streamLeft        ; (L + 1) / 2 bytes at even positions
        ldx.w #0
        jsr unpackStream
        rep #$20
        lda recordLength
        lsr
        sta.b streamLeft        ; L / 2 bytes at odd positions
        ldx.w #1
        jsr unpackStream
        rts

; unpackStream: takes streamLeft, the first position to fill in X (0 or 1),
; and the code stream at sourcePointer, Y. Stores every second byte of the
; record buffer from X on; leaves Y behind the stream's last code. A ends
; 8-bit, X and Y stay 16-bit.
unpackStream:
        rep #$20
        lda.b streamLeft
        beq streamDone
        sep #$20
        lda [sourcePointer],y   ; code byte
        iny
        bne codeRead
        jsr nextSourceBank
codeRead:
        cmp #$80
        bcs literalCode
        jsr startRun            ; repeat code: n + 1 copies of the next byte
        lda [sourcePointer],y
        iny
        bne repeatLoop
        jsr nextSourceBank
repeatLoop:
        sta.l recordBuffer,x
        inx
        inx
        dec.b runLength         ; at most 128, so the low byte counts it
        bne repeatLoop
        bra unpackStream
literalCode:
        jsr startRun            ; literal code: n - $7F bytes as they stand
literalLoop:
        lda [sourcePointer],y
        iny
        bne literalByteRead
        jsr nextSourceBank
literalByteRead:
        sta.l recordBuffer,x
        inx
        inx
        dec.b runLength
        bne literalLoop
        bra unpackStream
streamDone:
        sep #$20
        rts

; startRun: takes a code byte in A (8-bit); puts the number of bytes that it
; stands for, 1 to 128, into runLength, but no more than streamLeft, and
; takes them off streamLeft. A code never runs past its stream in what
; animconv writes; the limit keeps a damaged stream inside the buffer.
; Leaves A 8-bit.
startRun:
        rep #$20
        and.w #$007F
        inc
        cmp.b streamLeft
        bcc runFits
        lda.b streamLeft
runFits:
        sta.b runLength
        lda.b streamLeft
        sec
        sbc.b runLength
        sta.b streamLeft
        sep #$20
        rts

; nextSourceBank: Y has run past $FFFF; goes on at offset $8000 of the next
; bank. Keeps A.
nextSourceBank:
        ldy.w #$8000
        inc.b sourcePointer+2
        rts
