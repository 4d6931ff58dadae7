// RUNSTATE: the shared state of the assembler. Each group is owned by the
// module named in its comment; every other module only reads it or goes
// through the owner's functions.
#pragma once

#include <cstdint>
#include <cstdio>

struct SourceFile;

// Files of the run (MAIN; the options are a value of their own, OPTIONS).
extern SourceFile* sourceFilePtr;  // the file lines are read from (main source or innermost include)
extern FILE* objectFilePtr;
extern FILE* listingFilePtr;       // null unless the listing is being written (pass 2 only)
extern FILE* labelFilePtr;

// Assembly pass (PASS).
extern int32_t PC;            // bank in bits 16-31, offset in bits 0-15; -1 before "org"
extern int32_t lineNumber;    // line within the file being read, from 1

// The address that "org" gave in the last pass; -1 while there is none
// (PSEUDOOPS).
extern int32_t orgAddress;

// Source reader and include stack: the line being read and the scan
// position in it are a Scanner (SCANNER) that the pass holds; the include
// levels below the main source belong to INCLUDESTACK.

// The two 32 KB work areas (workArea, nullBytes) belong to OBJECTBUFFER.
