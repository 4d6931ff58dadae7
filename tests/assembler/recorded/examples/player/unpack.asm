; unpack.asm - unpacks a record of the frame data into a record buffer.
;
; A packed record is two code streams back to back: first the bytes at even
; positions of the record, then those at odd positions. A code byte n below
; $80 is followed by one byte that stands n + 1 times; a code byte n of $80
; or more is followed by n - $7F bytes that stand as they are. The streams
; carry no length: the even one gives (L + 1) / 2 bytes and the odd one
; L / 2, for a record of L bytes as the frame table gives it.
;
; The unpacker writes both streams through the work RAM port, the odd bytes
; right behind the even ones, so it never needs to know where one stream
; ends: it decodes codes until it reaches the byte behind the record, which
; is where the next record of the frame table starts (or the end of the frame
; data, behind the closing record). Every code is one DMA transfer from the
; ROM to the port: a repeat on channel 0 from its value byte with the source
; fixed, a literal on channel 1 from its bytes, after which channel 1's
; address stands on the next code.
;
; The frame data runs across bank boundaries, and so may a record or a code.
; The fast loop takes codes while Y is below dLimit: that is below $FF7F, so
; that no code it takes reaches past the bank, and below the end of the
; record when the record ends in this bank. At the limit, a code is taken
; byte by byte by the processor, and the next bank goes on at offset $8000.

; unpackRecord: unpacks record recordIndex into record buffer unpackBuffer
; and keeps its length in recordLength. Leaves A 8-bit and X, Y 16-bit.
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
        sta sourceBank
        ; Where the codes end: the next entry's position, or the end of the
        ; frame data behind the closing record (bank $100, that is $00, when
        ; the frame data fills bank $FF).
        rep #$20
        lda.l frameTable+8,x
        cmp.w #$FFFF
        beq endIsDataEnd
        lda.l frameTable+6,x
        clc
        adc.w #frameData&$FFFF
        ora.w #$8000
        sta endOffset
        sep #$20
        lda.l frameTable+8,x
        adc #frameData/65536
        sta endBank
        bra endKnown
endIsDataEnd:
        lda.w #frameDataEnd&$FFFF
        sta endOffset
        sep #$20
        lda #frameDataEnd/65536&$FF
        sta endBank
endKnown:
        ; The work RAM port to the start of the buffer.
        lda unpackBuffer
        bne portToBuffer1
        rep #$20
        lda.w #Buffer0Offset
        sta WMADDL
        sep #$20
        lda #Buffer0Bank&1
        sta WMADDL+2
        bra portSet
portToBuffer1:
        rep #$20
        lda.w #Buffer1Offset
        sta WMADDL
        sep #$20
        lda #Buffer1Bank&1
        sta WMADDL+2
portSet:
        rep #$20
        phd
        lda.w #DmaPage
        tcd
        sep #$20
        lda sourceBank
        sta.b dBank0
        sta.b dBank1
        sta.b dPointer+2
        stz.b dPointer
        stz.b dPointer+1
        lda #DmaOneRegister|DmaFixedSource
        sta.b $00               ; DMAP0
        stz.b $10               ; DMAP1: one register, the address advancing
        lda #WMDATA&$FF
        sta.b $01               ; BBAD0
        sta.b $11               ; BBAD1
        stz.b dCount0+1         ; the high bytes of the counts stay 0: a code
        stz.b dCount1+1         ; stands for at most 128 bytes
        jsr setUnpackLimit
        jsr unpackCodes
        pld
        sep #$20
        rts

; unpackCodes: the loop. Direct page DmaPage, data bank $80, A 8-bit, X and
; Y 16-bit; Y the offset of the next code in bank dPointer+2.
unpackCodes:
        cpy.b dLimit
        bcs unpackAtLimit
        lda [dPointer],y        ; code byte
        bmi unpackLiteral
        iny                     ; repeat code: n + 1 copies of the next byte
        sty.b dSource0
        inc
        sta.b dCount0
        lda #$01
        sta MDMAEN              ; the processor waits until the transfer is done
        iny
        cpy.b dLimit            ; the same loop once more, to save a branch
        bcs unpackAtLimit
        lda [dPointer],y
        bmi unpackLiteral
        iny
        sty.b dSource0
        inc
        sta.b dCount0
        lda #$01
        sta MDMAEN
        iny
        bra unpackCodes
unpackLiteral:
        iny                     ; literal code: n - $7F bytes as they stand
        sty.b dSource1
        sbc #$7E                ; the carry is clear: n - $7E - 1
        sta.b dCount1
        lda #$02
        sta MDMAEN
        ldy.b dSource1          ; behind the literal's last byte
        bra unpackCodes
unpackAtLimit:
        lda.b dPointer+2
        cmp endBank
        bne slowCode
        cpy endOffset
        bne slowCode
        rts                     ; the whole record
; One code near the end of a bank, byte by byte.
slowCode:
        jsr readCodeByte
        cmp #$80
        bcs slowLiteral
        inc                     ; repeat: n + 1 copies
        sta slowCount
        jsr readCodeByte
slowRepeat:
        sta WMDATA
        dec slowCount
        bne slowRepeat
        bra slowDone
slowLiteral:
        sbc #$7F                ; the carry is set: n - $7F bytes
        sta slowCount
slowLiteralLoop:
        jsr readCodeByte
        sta WMDATA
        dec slowCount
        bne slowLiteralLoop
slowDone:
        jsr setUnpackLimit
        bra unpackCodes

; readCodeByte: the byte at dPointer, Y in A (8-bit); Y moves on, into the
; next bank at offset $8000 when it runs past $FFFF.
readCodeByte:
        lda [dPointer],y
        iny
        bne codeByteRead
        ldy.w #$8000
        pha
        lda.b dPointer+2
        inc
        sta.b dPointer+2
        sta.b dBank0
        sta.b dBank1
        pla
codeByteRead:
        rts

; setUnpackLimit: dLimit for the bank in dPointer+2. Leaves A 8-bit.
setUnpackLimit:
        rep #$20
        lda.w #$FF7F
        sta.b dLimit
        sep #$20
        lda.b dPointer+2
        cmp endBank
        bne limitSet
        rep #$20
        lda endOffset
        cmp.w #$FF7F
        bcs limitSet
        sta.b dLimit
limitSet:
        sep #$20
        rts
