/*
 * Holds the state shared across the assembler, from file names and output switches to the pass and
 * program counter that generateCode reads.
 */
#include "global.h"

const char* sourceFilename = nullptr;
std::string objectFilename;
std::string listingFilename;
std::string labelsFilename;
std::string symbolFilename;
std::string dependencyFilename;
std::string sfcFilename;
int16_t buildSMCfile = 1;
int16_t buildLISfile = 0;
int16_t buildLABfile = 0;
int16_t buildSYMfile = 0;
int16_t buildDEPfile = 0;
int16_t buildSFCfile = 0;
uint8_t externalsOnly = 0;
uint8_t explainErrors = 0;
SourceFile* sourceFilePtr = nullptr;
FILE* objectFilePtr = nullptr;
FILE* listingFilePtr = nullptr;
FILE* labelFilePtr = nullptr;

int16_t assemblyPass = 1;
// As unsigned, -1 gives bank 0xFFFF, which no 24-bit address matches.
int32_t PC = -1;
int32_t lineNumber = 0;

int32_t orgAddress = -1;

SymbolNode* symbolTable = nullptr;
int16_t numberSymbols = 0;
