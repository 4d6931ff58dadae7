; interrupts.asm - the vertical blank NMI and the IRQ at the line below the
; picture.

; nmiHandler: at the start of each vertical blank. Switches the display on
; for the next picture unless a group is still being written, and counts the
; video frames.
nmiHandler:
        rep #$30
        pha
        phb
        phk
        plb
        sep #$20
        lda RDNMI               ; acknowledge
        lda transferBusy
        bne nmiCount
        lda #$0F
        sta INIDISP             ; display on, full brightness
nmiCount:
        rep #$20
        inc videoFrames
        plb
        pla
        rti

; irqHandler: at scan line BlankLine, the first line below the picture.
; Blanks the display (the lines below the picture stay black, and VRAM can be
; written from here on), counts the pictures that the frame on screen has
; been held for, and once the second whole picture of a new frame has been
; drawn, publishes its number in shownFrame.
irqHandler:
        rep #$30
        pha
        phb
        phk
        plb
        sep #$20
        lda TIMEUP              ; acknowledge
        lda #$8F
        sta INIDISP
        rep #$20
        inc blankCount
        inc heldFrames
        lda heldFrames
        cmp.w #2
        bne irqDone
        lda pendingFrame
        sta shownFrame
irqDone:
        plb
        pla
        rti

; emptyHandler: the interrupts that the player does not use.
emptyHandler:
        rti
