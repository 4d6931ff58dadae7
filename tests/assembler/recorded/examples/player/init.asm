; init.asm - from reset to the first record: processor, memory, PPU set-up.

; reset: the processor starts here in emulation mode, from the reset vector,
; in bank $00; the long jump takes it to the same code in bank $80.
public reset:
        sei
        clc
        xce                     ; native mode
        jmp.l resetInBank80
resetInBank80:
        rep #$38                ; 16-bit accumulator and index registers, binary arithmetic
        ldx.w #StackTop
        txs
        lda.w #0
        tcd                     ; direct page at $0000
        phk
        plb                     ; data bank $80: registers and the first 8 KB of work RAM
        sep #$20
        lda #$8F
        sta INIDISP             ; forced blank while everything is set up
        stz NMITIMEN
        stz HDMAEN

; Clear all 128 KB of work RAM: two DMA transfers of 65536 bytes from a zero
; byte in ROM through the work RAM port. This comes before any subroutine
; call, as it clears the stack as well.
        rep #$20
        stz WMADDL              ; work RAM address $00000 (this writes $2181 and $2182)
        lda.w #zeroByte&$FFFF
        sta A1T0L
        stz DAS0L               ; 0: 65536 bytes
        sep #$20
        stz WMADDL+2
        lda #zeroByte/65536
        sta A1B0
        lda #DmaOneRegister|DmaFixedSource
        sta DMAP0
        lda #WMDATA&$FF
        sta BBAD0
        lda #$01
        sta MDMAEN              ; bank $7E; the count is 0 again afterwards
        sta MDMAEN              ; bank $7F

        jsr clearRegisters
        lda #$01
        sta MEMSEL              ; FastROM: banks $80 and up at 6 master cycles
        jsr clearVideoMemory
        jsr setUpPicture

        rep #$20
        stz recordIndex
        stz unpackBuffer
        stz engineActive
        stz pictureReady
        stz nextEnd             ; the first record goes out as soon as it is ready
        lda.w #IrqDot
        sta HTIMEL              ; 16-bit stores: $4207 and $4208, $4209 and $420A
        lda.w #IrqLine
        sta VTIMEL
        sep #$20
        lda #$B0
        sta NMITIMEN            ; NMI at each vertical blank, H+V IRQ near the picture's last line
        cli
        jmp playAnimation

; clearRegisters: puts 0 into every PPU register from $2101 to $2133 (twice,
; for the registers that take two writes) and the CPU registers $4201 to
; $420D their start values. Leaves A 8-bit and X, Y 16-bit.
clearRegisters:
        sep #$20
        rep #$10
        ldx.w #OBSEL
clearPpuRegister:
        stz $0000,x
        stz $0000,x
        inx
        cpx.w #$2134
        bne clearPpuRegister
        lda #$FF
        sta WRIO
        ldx.w #$4202
clearCpuRegister:
        stz $0000,x
        inx
        cpx.w #$420E
        bne clearCpuRegister
        rts

; clearVideoMemory: fills all of VRAM and CGRAM with zero by DMA.
clearVideoMemory:
        sep #$20
        lda #$80
        sta VMAIN               ; advance the VRAM address after each write to the high byte
        rep #$20
        stz VMADDL
        lda.w #zeroByte&$FFFF
        sta A1T0L
        stz DAS0L               ; 65536 bytes: all of VRAM
        sep #$20
        lda #zeroByte/65536
        sta A1B0
        lda #DmaTwoRegisters|DmaFixedSource
        sta DMAP0
        lda #VMDATAL&$FF
        sta BBAD0
        lda #$01
        sta MDMAEN

        stz CGADD
        rep #$20
        lda.w #512
        sta DAS0L               ; 256 colours of 2 bytes
        sep #$20
        lda #DmaOneRegister|DmaFixedSource
        sta DMAP0
        lda #CGDATA&$FF
        sta BBAD0
        lda #$01
        sta MDMAEN
        rts

; setUpPicture: BG mode 3 with BG1 alone on the main screen, the tilemap of
; tile numbers in order, and the scroll that puts BG line 0 on screen line 0.
setUpPicture:
        sep #$20
        lda #$03
        sta BGMODE              ; mode 3: BG1 has 8 bits per pixel; 8 x 8 tiles
        lda #TilemapAddress/256
        sta BG1SC               ; 32 x 32 tilemap at TilemapAddress
        lda #TileData/4096
        sta BG12NBA             ; BG1 tiles from TileData
        stz BG1HOFS
        stz BG1HOFS
        lda #$FF                ; vertical scroll -1 (1023 of 10 bits): screen line y shows
        sta BG1VOFS             ; scan line y + 1, and BG line y + 1 - 1 = y
        lda #$03
        sta BG1VOFS
        lda #$01
        sta TM                  ; BG1 on the main screen, nothing else

        rep #$30
        lda.w #TilemapAddress
        sta VMADDL
        ldx.w #0
tilemapLoop:
        txa                     ; entry = tile number, palette 0, no flip, low priority
        cpx.w #PictureTiles
        bcc tilemapEntry
        lda.w #BlankTile        ; rows below the picture
tilemapEntry:
        sta VMDATAL             ; 16-bit store: low byte to $2118, high byte to $2119
        inx
        cpx.w #TilemapEntries
        bne tilemapLoop
        rts
