; interrupts.asm - the vertical blank NMI and the IRQ at the picture's end.
; Both vectors lead into bank $00; each handler jumps to bank $80 first.

; nmiHandler: at the start of each vertical blank (scan line NmiLine).
; Switches the display on for the next picture once frame 1 is complete, and
; counts the video frames. Transfers may go on after this: the vertical blank
; covers them until its end.
nmiHandler:
        jmp.l nmiInBank80
nmiInBank80:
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

; irqHandler: at dot IrqDot of scan line IrqLine, a line before the
; picture's last. Waits for the horizontal blank of scan line
; LastPictureLine and blanks the display there, so that the line is drawn
; whole and the first line below the picture is black; returns once the next
; line has begun. Counts the pictures that the frame on screen has been held
; for, and once the second whole picture of a new frame has been drawn,
; publishes its number in shownFrame. Then the transfer engine has the blank.
irqHandler:
        jmp.l irqInBank80
irqInBank80:
        rep #$30
        pha
        phx
        phy
        phb
        phd
        phk
        plb
        lda.w #0
        tcd
        sep #$20
        lda TIMEUP              ; acknowledge
irqWaitForLine:
        jsr readScanLine
        cmp.w #LastPictureLine
        bcc irqWaitForLine
        sep #$20
        lda #$8F
irqWaitForLineEnd:
        bit HVBJOY              ; bit 6 into V: in the horizontal blank
        bvc irqWaitForLineEnd
        sta INIDISP
irqWaitForNextLine:
        bit HVBJOY
        bvs irqWaitForNextLine
        rep #$30
        inc blankCount
        inc heldFrames
        lda heldFrames
        cmp.w #2
        bne irqPublished
        lda pendingFrame
        sta shownFrame
irqPublished:
        jsr engineBlank
        jsr readScanLine        ; the lines spent here, for the benchmark
        sec
        sbc.w #IrqLine
        clc
        adc irqLines
        sta irqLines
        rep #$30
        pld
        plb
        ply
        plx
        pla
        rti

; emptyHandler: the interrupts that the player does not use.
emptyHandler:
        rti
