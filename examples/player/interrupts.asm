; interrupts.asm - the vertical blank NMI and the IRQ on the picture's last
; line.

; nmiHandler: at the start of each vertical blank (scan line NmiLine).
; Switches the display on for the next picture once frame 1 is complete, and
; counts the video frames. Transfers may go on after this: the vertical blank
; covers them until its end.
nmiHandler:
        rep #$30
        pha
        phb
        phk
        plb
        sep #$20
        lda RDNMI               ; acknowledge
        lda pictureReady
        beq nmiCount
        lda #$0F
        sta INIDISP             ; display on, full brightness
nmiCount:
        rep #$20
        inc videoFrames
        plb
        pla
        rti

; irqHandler: at dot IrqDot of scan line IrqLine, the picture's last line.
; Waits for the horizontal blank of that line and blanks the display there,
; so that the line is drawn whole and the first line below the picture is
; black; returns once the next line has begun, so that the V counter reads
; FirstBlankLine or more from here to the end of the blank period. Then
; counts the pictures that the frame on screen has been held for, and once
; the second whole picture of a new frame has been drawn, publishes its
; number in shownFrame.
irqHandler:
        rep #$30
        pha
        phb
        phk
        plb
        sep #$20
        lda TIMEUP              ; acknowledge
        lda #$8F
irqWaitForLineEnd:
        bit HVBJOY              ; bit 6 into V: in the horizontal blank
        bvc irqWaitForLineEnd
        sta INIDISP
irqWaitForNextLine:
        bit HVBJOY
        bvs irqWaitForNextLine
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
