// RUNSTATE: the shared state of the assembler. Each group is owned by the
// module named in its comment; every other module only reads it or goes
// through the owner's functions.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct SourceFile;

// Command line and output files (MAIN).
extern const char* sourceFilename;  // the first command-line argument itself
extern std::string objectFilename;
extern std::string listingFilename;
extern std::string labelsFilename;
extern std::string symbolFilename;      // debugger symbol file (".sym")
extern std::string dependencyFilename;  // make rule file (".d")
extern std::string sfcFilename;         // ROM image without copier header (".sfc")
extern std::string debugFilename;       // debug file with the source lines (".dbg")
extern bool buildSMCfile;  // a ROM image with copier header and bank padding, else a plain object
extern bool buildLISfile;
extern bool buildLABfile;
extern bool buildSYMfile;
extern bool buildDEPfile;
extern bool buildSFCfile;
extern bool buildDBGfile;
extern bool externalsOnly;  // labels file lists public symbols only
extern bool explainErrors;  // "explain": errors and warnings also on standard error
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
