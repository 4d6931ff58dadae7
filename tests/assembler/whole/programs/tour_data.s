; 64tass twin of tour_data.inc.
Colors      .word $7fff, $001f, %0000001111100000, $7c00
Lengths     .byte 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20
            .byte 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42
Offsets     .word (Lengths-Colors), (Later-Reset), (($10*3)+1)
            rts
