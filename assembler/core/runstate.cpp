#include "core/runstate.h"

const char* sourceFilename = nullptr;
std::string objectFilename;
std::string listingFilename;
std::string labelsFilename;
std::string symbolFilename;
std::string dependencyFilename;
std::string sfcFilename;
std::string debugFilename;
bool buildSMCfile = true;
bool buildLISfile = false;
bool buildLABfile = false;
bool buildSYMfile = false;
bool buildDEPfile = false;
bool buildSFCfile = false;
bool buildDBGfile = false;
bool externalsOnly = false;
bool explainErrors = false;
SourceFile* sourceFilePtr = nullptr;
FILE* objectFilePtr = nullptr;
FILE* listingFilePtr = nullptr;
FILE* labelFilePtr = nullptr;

int32_t PC = -1;
int32_t lineNumber = 0;

int32_t orgAddress = -1;

