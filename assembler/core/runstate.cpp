#include "core/runstate.h"

SourceFile* sourceFilePtr = nullptr;
FILE* objectFilePtr = nullptr;
FILE* listingFilePtr = nullptr;
FILE* labelFilePtr = nullptr;

int32_t PC = -1;
int32_t lineNumber = 0;

int32_t orgAddress = -1;

