// RUNSTATE: the state of the run under way that several modules share.
#pragma once

#include <cstdint>
#include <cstdio>

struct Options;
struct SourceFile;

// The state of the run under way, one value: each member is owned by the
// module named in its comment, and every other module only reads it or goes
// through the owner's functions. What a pass starts from it sets itself.
struct RunState {
    // The options of the run under way, for the last exit for want of
    // memory, which comes from outside it (MAIN); null between runs.
    const Options* options = nullptr;

    // The files of the run (MAIN; the options are a value of their own,
    // OPTIONS). Each is null while it is not open.
    SourceFile* mainSourceFile = nullptr;  // the main source (the included files belong to LINESOURCES)
    FILE* objectFilePtr = nullptr;
    FILE* listingFilePtr = nullptr;        // null unless the listing is being written (pass 2 only)
    // The character between a listing line's address and bytes and its
    // source text: ' ' for a line of a file, '+' for a line of an expansion
    // or a repeat (PASS sets it for each line, REPORTFILES writes it).
    char listingMark = ' ';
    FILE* labelFilePtr = nullptr;
    char objectFileBuffer[1 << 16];        // the object file's stream buffer

    // The assembly pass (PASS).
    int32_t PC = -1;          // bank in bits 16-31, offset in bits 0-15; -1 before "org"

    // The address that "org" gave in this pass; -1 while there is none
    // (PSEUDOOPS).
    int32_t orgAddress = -1;
};
extern RunState run;

// The lines being read and their places belong to LINESOURCES.

// The two 32 KB work areas (workArea, nullBytes) belong to OBJECTBUFFER.
