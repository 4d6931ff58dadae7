; header.asm - the internal header at $00:FFC0 and the vectors.

; A zero byte, the source of the DMA transfers that clear memory.
zeroByte:
        dc.b 0

; The ROM size in the header is the smallest power of two of kilobytes that
; holds the image: 2 to the power 5 + ceil(log2 banks) for banks of 32 KB
; (the image starts at bank $80, and a 4 MB one ends at bank $100).
; The expressions have no comparison and no grouping (they are evaluated from
; left to right), so each step of the logarithm is a name of its own:
; romBanks - 1 / 2^k + 127 / 128 is 1 when the image has more than 2^k banks
; and 0 otherwise (for up to 128 banks).
romBanks        equ imageEnd-$808001/65536+1
romSizeStep0    equ romBanks-1/1+127/128
romSizeStep1    equ romBanks-1/2+127/128
romSizeStep2    equ romBanks-1/4+127/128
romSizeStep3    equ romBanks-1/8+127/128
romSizeStep4    equ romBanks-1/16+127/128
romSizeStep5    equ romBanks-1/32+127/128
romSizeStep6    equ romBanks-1/64+127/128
public romSizeCode equ 5+romSizeStep0+romSizeStep1+romSizeStep2+romSizeStep3+romSizeStep4+romSizeStep5+romSizeStep6

        pad $80FFC0
public romHeader:
        dc.b "ANIMATION PLAYER     "        ; title, 21 characters
        dc.b $30                ; map mode: LoROM, FastROM (banks $80 and up at 6 master cycles)
        dc.b $00                ; cartridge type: ROM only
        dc.b romSizeCode        ; ROM size: 2^n KB
        dc.b $00                ; no cartridge RAM
        dc.b $01                ; destination code: North America (NTSC)
        dc.b $00                ; maker code
        dc.b romBanks-1/128*256 ; version 0; out of range (an error, no image) when the
                                ; animation does not fit the 128 banks of a 4 MB cartridge
        dc.w $FFFF              ; checksum complement } filled in by quelm's sfc
        dc.w $0000              ; checksum            }

; Native mode vectors, $FFE0.
        dc.w 0, 0
        dc.w emptyHandler&$FFFF       ; COP
        dc.w emptyHandler&$FFFF       ; BRK
        dc.w emptyHandler&$FFFF       ; ABORT
        dc.w nmiHandler&$FFFF         ; NMI
        dc.w 0
        dc.w irqHandler&$FFFF         ; IRQ

; Emulation mode vectors, $FFF0.
        dc.w 0, 0
        dc.w emptyHandler&$FFFF       ; COP
        dc.w 0
        dc.w emptyHandler&$FFFF       ; ABORT
        dc.w emptyHandler&$FFFF       ; NMI
        dc.w reset&$FFFF              ; RESET
        dc.w emptyHandler&$FFFF       ; IRQ and BRK
