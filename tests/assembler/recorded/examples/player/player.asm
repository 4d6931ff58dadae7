; player.asm - plays an animation made by animconv on the SNES, for ever.
;
; The frame table (.SAF) and the frame data (.SAD) are copied into the ROM.
; The main loop unpacks each record of the frame data into one of two record
; buffers in work RAM, mostly by DMA from the ROM through the work RAM port,
; and plans how many blank periods its transfers take; meanwhile the IRQ
; handler, in each blank period below the picture, sends the record in the
; other buffer to CGRAM and VRAM by DMA. A record is timed so that its last
; transfer falls HoldFrames video frames after the frame before was complete.
; Until frame 1 is complete the display stays black.
; The picture is 256 x 200 pixels in BG mode 3 (one background of 8 bits per
; pixel), 32 x 25 tiles whose tilemap entries are simply the tile numbers in
; order. After the closing record, which leads from the last frame back to
; frame 1, the player goes on with the record that leads from frame 1 to
; frame 2.
;
; Build (in a folder holding these files and anim.SAF and anim.SAD):
;     quelm player.asm sfc
; sfc writes player.sfc, the image without the copier header and with the
; checksum of the internal header filled in (add labels for player.lab).
; build.sh does all of it for an animation of the user's, and refuses one
; that does not fit the cartridge.
;
; The ROM is LoROM, up to 4 MB: bank $80 holds the program, the internal
; header and the vectors (the processor starts in its mirror, bank $00); the
; frame table and the frame data follow in banks $81 to $FF.

        include "hardware.inc"
        include "memory.inc"

        org $808000

        include "init.asm"
        include "play.asm"
        include "unpack.asm"
        include "transfer.asm"
        include "interrupts.asm"
        include "header.asm"
        include "data.asm"
