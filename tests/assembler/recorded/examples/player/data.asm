; data.asm - the animation, as animconv wrote it, in banks $81 to $FF.

; The frame table: 6 bytes per record (bank position in the frame data,
; 32 bits; length before compression, 16 bits), then six bytes $FF. It has
; room for 30720 bytes (5119 records).
        pad $818000
public frameTable:
        incbin "anim.SAF"

; The frame data starts 2 KB before the end of bank $81, so that it runs
; across a bank boundary even for a short animation: records that straddle
; two banks must play like any other. From there to the end of bank $FF
; there is room for 4130816 bytes.
        pad $81F800
public frameData:
        incbin "anim.SAD"
public frameDataEnd:
public imageEnd:
