; player.asm - plays an animation made by animconv on the SNES, for ever.
;
; The frame table (.SAF) and the frame data (.SAD) are copied into the ROM.
; Each record of the frame data is unpacked into work RAM and applied to the
; picture: colour entries go to CGRAM and tile entries to VRAM by DMA, only
; while the display is blank below the picture or in the vertical blank; the
; player checks before each transfer that it ends inside the blank period and
; otherwise waits for the next one. Until frame 1 is complete the display
; stays black.
; The picture is 256 x 200 pixels in BG mode 3 (one background of 8 bits per
; pixel), 32 x 25 tiles whose tilemap entries are simply the tile numbers in
; order. Each frame stays on screen for HoldFrames video frames; after the
; closing record, which leads from the last frame back to frame 1, the player
; goes on with the record that leads from frame 1 to frame 2.
;
; Build (in a folder holding these files and anim.SAF and anim.SAD):
;     quelm player.asm sfc
; sfc writes player.sfc, the image without the copier header and with the
; checksum of the internal header filled in (add labels for player.lab).
; build.sh does all of it for an animation of the user's.
;
; The ROM is LoROM: bank $00 holds the program, the internal header and the
; vectors; the frame table and the frame data follow from bank $01 on.

        include "hardware.inc"
        include "memory.inc"

        org $008000

        include "init.asm"
        include "play.asm"
        include "unpack.asm"
        include "transfer.asm"
        include "interrupts.asm"
        include "header.asm"
        include "data.asm"
