; game.asm - a small LoROM program: it sets up BG1 in mode 0, loads a font
; and a palette, prints a greeting and shows the number of frames since
; power-on as two hexadecimal digits; holding Start dims the screen.
;
;   quelm game.asm sfc list labels  writes game.sfc, game.smc, game.lis and game.lab
;
; The debug build: with the line "DEBUG = 1" below taken out of its comment,
; a vector that the program never takes stops it on a red screen instead of
; returning.
;
; game.sfc is the ROM image to load in an emulator or onto a flash cart: no
; copier header, and the internal header's checksum filled in by quelm.
;
; The code runs in bank $80, the mirror of bank $00; the internal header and
; the vectors fill the end of the bank, $80FFC0 to $80FFFF.

            org $808000

            include "snes.inc"

; DEBUG = 1

; dma0 REGISTER, SOURCE, SIZE, MODE: copies SIZE bytes from SOURCE, a label
; of this bank, to the picture register REGISTER ($21xx) by DMA channel 0.
; MODE 0 writes one register, 1 two in turn (VMDATAL and VMDATAH take a
; word). 8-bit A, 16-bit X.
            .macro dma0 register, source, size, mode
            lda.b #\mode
            sta DMAP0
            lda.b #\register&$FF
            sta BBAD0
            ldx.w #\source          ; the offset of a label in this bank
            stx A1T0L
            lda.b #\source/65536
            sta A1B0
            ldx.w #\size
            stx DAS0L
            lda.b #$01
            sta MDMAEN
            .endm

; Tile numbers of the glyphs in font.bin: blank, 0-9, A-F, H L M O Q U.
GL_SPACE    equ 0
GL_DIGIT0   equ 1
GL_E        equ 15
GL_H        equ 17
GL_L        equ 18
GL_M        equ 19
GL_O        equ 20
GL_Q        equ 21
GL_U        equ 22
TEXT_END    equ $FF

TILEMAP     equ $0400           ; BG1 tile map, word address in VRAM
; Positions on the 32 x 32 map. Expressions are evaluated from left to
; right, so the product comes first: row * 32 + column + map address.
GREETPOS    equ 13*32+10+TILEMAP
COUNTPOS    equ 15*32+15+TILEMAP

; ---------------------------------------------------------------------------
; Reset: entered in emulation mode, in bank $00, through the vector at $FFFC.
public Reset:
            sei
            clc
            xce                     ; native mode
            jmp.l FastStart         ; go on in bank $80
FastStart:  rep #$38                ; 16-bit A, X and Y; binary arithmetic
            ldx.w #$1FFF
            txs                     ; stack at the top of low RAM
            lda.w #$0000
            tcd                     ; direct page at $0000
            sta.l $7E0000           ; clear one word of low RAM, and let the
            ldx.w #$0000            ; block move carry it up to $7E1FFF
            ldy.w #$0002
            lda.w #$1FFD            ; bytes to move, minus one
            mvn.w #$7E7E
            phk
            plb                     ; data bank: this bank again
            sep #$20                ; 8-bit A, 16-bit X and Y
            lda.b #FORCEBLANK
            sta INIDISP
            stz NMITIMEN
            ldx.w #$0032
@clear:     stz $2101,x             ; $2101 to $2133
            dex
            bpl @clear
            jsr WaitVBlank
            jsr LoadPalette
            jsr LoadFont
            stz BGMODE              ; mode 0
            lda.b #TILEMAP/256      ; map at word $0400, 32 x 32 tiles
            sta BG1SC
            stz BG12NBA             ; characters at word $0000
            lda.b #$01
            sta TM                  ; BG1 on the main screen
            ldx.w #Greeting         ; a long pointer in the direct page
            stx.b textPtr
            lda.b #Greeting/65536
            sta.b textPtr+2
            ldx.w #GREETPOS
            jsl.l PrintText
            lda.b #$0F
            sta.b bright
            sta INIDISP             ; screen on, full brightness
            lda.b #$81              ; NMI and joypad auto-read on
            sta NMITIMEN

MainLoop:   wai                     ; the NMI handler runs, then on from here
            rep #$20
            lda.b frame
            and.w #$0001
            asl
            tax                     ; 0 or 2: the two tasks take turns
            sep #$20
            jsr (Tasks),x
            bra MainLoop

Tasks:      dc.w ReadPad&$FFFF, SetBrightness&$FFFF

; ReadPad: half brightness while Start is held, else full brightness.
ReadPad:    ldy.w #$000F
            lda JOY1H
            bit.b #STARTBUTTON
            beq @store
            ldy.w #$0007
@store:     tya
            sta.b bright
            rts

; SetBrightness: the brightness to the display register.
SetBrightness:
            lda.b bright
            sta INIDISP
            rts

; LoadPalette: colours 0 to 3 of palette 0, by DMA channel 0 to the one
; palette data register. 8-bit A, 16-bit X.
LoadPalette:
            stz CGADD
            dma0 CGDATA, Palette, PaletteEnd-Palette, $00
            rts

; LoadFont: the font to VRAM word $0000 by DMA channel 0. 8-bit A, 16-bit X.
LoadFont:   lda.b #$80
            sta VMAIN               ; step after the high byte
            ldx.w #$0000
            stx VMADDL
            dma0 VMDATAL, Font, FontEnd-Font, $01
            rts

; PrintText: writes the glyphs at textPtr, up to TEXT_END, to the tile map
; from word address X. 8-bit A, 16-bit X and Y; called with jsl.
PrintText:  stx VMADDL
            ldy.w #0
@loop:      lda [textPtr],y
            cmp.b #TEXT_END
            beq @done
            sta VMDATAL
            stz VMDATAH
            iny
            bra @loop
@done:      rtl

; ---------------------------------------------------------------------------
; Nmi: counts the frame and shows the low byte of the count.
public Nmi:
            rep #$30
            pha
            phx
            phy
            phb
            phd
            phk
            plb                     ; data bank: the bank of this code
            lda.w #$0000
            tcd
            sep #$20
            lda RDNMI               ; acknowledge
            rep #$20
            inc.b frame
            sep #$20
            ldx.w #COUNTPOS
            stx VMADDL
            lda.b frame
            lsr
            lsr
            lsr
            lsr
            jsr ShowDigit           ; high digit
            lda.b frame
            and.b #$0F
            jsr ShowDigit           ; low digit
            rep #$30
            pld
            plb
            ply
            plx
            pla
            rti

; ShowDigit: the glyph of the hexadecimal digit in A (0 to 15).
ShowDigit:  clc
            adc.b #GL_DIGIT0
            sta VMDATAL
            stz VMDATAH
            rts

; Halt: the handler of the vectors that this program does not use. The
; debug build stops there on a red screen.
Halt:
            .ifdef DEBUG
            sep #$20
            stz CGADD
            lda.b #$1F
            sta CGDATA
            stz CGDATA
            lda.b #$0F
            sta INIDISP
            stp
            .else
            rti
            .endif

; ---------------------------------------------------------------------------
Greeting:   dc.b GL_H, GL_E, GL_L, GL_L, GL_O, GL_SPACE, GL_Q, GL_U, GL_E, GL_L, GL_M, TEXT_END
Palette:    dc.w $2800, $7FFF, $03E0, $001F     ; dark blue, white, green, red
PaletteEnd:
Font:       incbin "font.bin"       ; 23 glyphs of 8 x 8 pixels, 2 bits per pixel
FontEnd:

; ---------------------------------------------------------------------------
; Internal header at $FFC0 of the first bank. The checksum (the sum of all
; image bytes) and its complement are left at $0000 and $FFFF here: the sfc
; option writes the right pair into game.sfc.
            pad $80FFC0
            dc.b "QUELM EXAMPLE GAME   "    ; title, 21 characters
            dc.b $20                        ; map mode: LoROM
            dc.b $00                        ; cartridge type: ROM only
            dc.b $05                        ; ROM size: 32 KB (2 to the 5th KB)
            dc.b $00                        ; RAM size: none
            dc.b $01                        ; destination: North America
            dc.b $00                        ; developer
            dc.b $00                        ; version
            dc.w $FFFF                      ; checksum complement (sfc fills it in)
            dc.w $0000                      ; checksum: the sum of all image bytes

; Native mode vectors, $FFE0
            dc.w 0, 0                       ; unused
            dc.w Halt&$FFFF                 ; COP
            dc.w Halt&$FFFF                 ; BRK
            dc.w Halt&$FFFF                 ; ABORT
            dc.w Nmi&$FFFF                  ; NMI
            dc.w 0                          ; unused
            dc.w Halt&$FFFF                 ; IRQ
; Emulation mode vectors, $FFF0
            dc.w 0, 0                       ; unused
            dc.w Halt&$FFFF                 ; COP
            dc.w 0                          ; unused
            dc.w Halt&$FFFF                 ; ABORT
            dc.w Nmi&$FFFF                  ; NMI
            dc.w Reset&$FFFF                ; RESET
            dc.w Halt&$FFFF                 ; IRQ and BRK
