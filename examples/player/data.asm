; data.asm - the animation, as animconv wrote it, from bank $01 on.

; The frame table: 6 bytes per record (bank position in the frame data,
; 32 bits; length before compression, 16 bits), then six bytes $FF.
public frameTable:
        incbin "anim.SAF"

; The frame data starts 2 KB before the end of bank $01, so that it runs
; across a bank boundary even for a short animation: records that straddle
; two banks must play like any other.
        pad $01F800
public frameData:
        incbin "anim.SAD"
public imageEnd:
