#include "main.h"

#include <cstdio>
#include <cstring>

#include "depend.h"
#include "diagnose.h"
#include "global.h"
#include "header.h"
#include "inputs.h"
#include "padto.h"
#include "pass.h"
#include "read.h"
#include "romimage.h"
#include "symtable.h"
#include "usage.h"

namespace {

// The values index optionWords, so both lists must keep the same order; numberOptions doubles as
// the result "no such word".
enum Option {
    optionObject, optionList, optionLabels, optionPubs, optionSym, optionDeps, optionSfc, optionExplain, numberOptions
};
const char* const optionWords[numberOptions] = {"object", "list", "labels", "pubs", "sym", "deps", "sfc", "explain"};

// Ignores case in the argument only, so word must be given in lower case. Both strings must end
// together: "OBJECT" matches "object", but "obj" does not.
bool sameWord(const char* argument, const char* word) {
    while (*argument && *word && toLower(*argument) == *word) {
        ++argument;
        ++word;
    }
    return *argument == '\0' && *word == '\0';
}

// A message of the driver on standard output, and with "explain" also on
// standard error with the name of the file it is about.
void driverMessage(const char* line, bool isError, const char* what, const std::string& name) {
    std::fputs(line, stdout);
    if (explainErrors) explainFileProblem(isError, what, name);
}

// Closes an output file; false when anything written to it was lost.
bool closeOutput(FILE*& file) {
    // The error flag has to be read before fclose, which ends the stream. fclose can fail as well,
    // when the last buffered bytes cannot be written.
    bool ok = !std::ferror(file);
    if (std::fclose(file) != 0) ok = false;
    file = nullptr;
    return ok;
}

struct SymbolFileSection {
    FILE* file;
    uint8_t equNames;  // 0: the labels, 1: the equ names
};

// Called for one symbol at a time; context carries the file and the kind of name wanted, and
// symbols of the other kind are passed over.
void writeSymbolLine(const SymbolNode& node, void* context) {
    const SymbolFileSection& section = *static_cast<SymbolFileSection*>(context);
    if (node.isEqu != section.equNames) return;
    // The cast to 32 unsigned bits comes first, so that a negative value is not sign-extended
    // where long has 64 bits: -1 prints as ffffffff. A label at $018000 prints as 01:8000.
    unsigned long value = static_cast<uint32_t>(node.value);
    if (node.isEqu)
        std::fprintf(section.file, "%08lx %s\n", value, node.name);
    else
        std::fprintf(section.file, "%02lx:%04lx %s\n", (value >> 16) & 0xFF, value & 0xFFFF, node.name);
}

// The debugger symbol file: labels as bank:offset, then the equ names.
void writeSymbolFile() {
    FILE* file = std::fopen(symbolFilename.c_str(), "w");
    if (!file) {
        driverMessage("Warning: unable to open symbol file\n", false, "unable to open symbol file", symbolFilename);
        return;
    }
    // The table is walked twice, once per section, because labels and equ names may be mixed in
    // it.
    SymbolFileSection labels{file, 0}, definitions{file, 1};
    std::fputs("[labels]\n", file);
    forEachSymbolInOrder(writeSymbolLine, &labels);
    std::fputs("[definitions]\n", file);
    forEachSymbolInOrder(writeSymbolLine, &definitions);
    if (!closeOutput(file))
        driverMessage("Warning: unable to write symbol file\n", false, "unable to write symbol file", symbolFilename);
}

void writeDependencyFile() {
    FILE* file = std::fopen(dependencyFilename.c_str(), "w");
    if (!file) {
        driverMessage("Warning: unable to open dependency file\n", false, "unable to open dependency file",
                      dependencyFilename);
        return;
    }
    writeDependencies(file, objectFilename);
    if (!closeOutput(file))
        driverMessage("Warning: unable to write dependency file\n", false, "unable to write dependency file",
                      dependencyFilename);
}

// Pass 2 into the object file (with the copier header and the final fill of
// a ROM image) and the listing. Returns 0 when the pass reported no error and
// the object file was written completely, else 1.
int assembleObjectFile() {
    // Pass 1 has already read through the source, so reading has to start again from the
    // beginning.
    rewindSourceFile(sourceFilePtr);
    objectFilePtr = std::fopen(objectFilename.c_str(), "wb");
    if (!objectFilePtr) {
        driverMessage("Error: cannot open object file\n", true, "cannot open object file", objectFilename);
        return 1;
    }
    int status = 1;
    // The stream uses this buffer until it is closed, so it must outlive the writes; being static
    // also keeps 64 KB off the stack. setvbuf has to come before the first write to the file.
    static char objectBuffer[1 << 16];
    std::setvbuf(objectFilePtr, objectBuffer, _IOFBF, sizeof objectBuffer);
    // The header is written before pass 2 starts, while PC still holds the end address that pass 1
    // reached.
    if (buildSMCfile) writeHeader();
    if (buildLISfile) {
        listingFilePtr = std::fopen(listingFilename.c_str(), "w");
        // Without a listing file the pointer stays null, which turns the listing off in pass 2
        // while the assembly goes on.
        if (!listingFilePtr)
            driverMessage("Warning: unable to open listing file\n", false, "unable to open listing file",
                          listingFilename);
    }
    bool passed = pass(2) != 0;
    // The final fill is skipped after a failed pass, whose result counts as an error in any case.
    if (passed && buildSMCfile) padTo(-1);
    // Closing comes before success is decided, because buffered bytes may fail to reach the disk
    // even though the pass itself succeeded.
    if (!closeOutput(objectFilePtr))
        driverMessage("Error: cannot write object file\n", true, "cannot write object file", objectFilename);
    else if (passed) status = 0;
    if (listingFilePtr && !closeOutput(listingFilePtr))
        driverMessage("Warning: unable to write listing file\n", false, "unable to write listing file",
                      listingFilename);
    return status;
}

void writeLabelsFile() {
    labelFilePtr = std::fopen(labelsFilename.c_str(), "w");
    if (!labelFilePtr) {
        driverMessage("Warning: unable to open labels file\n", false, "unable to open labels file", labelsFilename);
        return;
    }
    printSymbols(externalsOnly);
    if (!closeOutput(labelFilePtr))
        driverMessage("Warning: unable to write labels file\n", false, "unable to write labels file", labelsFilename);
}

}  // namespace

// Looking for the dot behind the last separator protects folder names: "../src/game.v2.asm" with
// ".lis" gives "../src/game.lis". A name without a dot just gets the extension appended.
std::string deriveFilename(const char* source, const char* extension) {
    std::string name = source;
    size_t fileStart = name.find_last_of("/\\");
    fileStart = fileStart == std::string::npos ? 0 : fileStart + 1;
    size_t dot = name.find('.', fileStart);
    if (dot != std::string::npos) name.erase(dot);
    return name + extension;
}

// Needs argc of at least 2, since argv[1] is taken as the source name without a test. The flags
// are reset first so that a second run in the same process does not inherit options from the
// first.
void processParameters(int argc, char** argv) {
    const char* objectExtension = ".smc";
    buildSMCfile = 1;
    buildLISfile = 0;
    buildLABfile = 0;
    buildSYMfile = 0;
    buildDEPfile = 0;
    buildSFCfile = 0;
    externalsOnly = 0;
    explainErrors = 0;
    sourceFilename = argv[1];
    // Counted so that the second walk over the arguments is made only when there is something to
    // explain.
    int unknownWords = 0;
    for (int i = 2; i < argc; ++i) {
        int option = 0;
        while (option < numberOptions && !sameWord(argv[i], optionWords[option])) ++option;
        switch (option) {
        case optionObject:
            buildSMCfile = 0;
            objectExtension = ".obj";
            break;
        case optionList:
            buildLISfile = 1;
            listingFilename = deriveFilename(sourceFilename, ".lis");
            break;
        case optionPubs:
            externalsOnly = 1;
            // "pubs" implies a labels file, restricted to public symbols, so it shares the steps
            // of "labels".
            [[fallthrough]];
        case optionLabels:
            buildLABfile = 1;
            labelsFilename = deriveFilename(sourceFilename, ".lab");
            break;
        case optionSym:
            buildSYMfile = 1;
            symbolFilename = deriveFilename(sourceFilename, ".sym");
            break;
        case optionDeps:
            buildDEPfile = 1;
            dependencyFilename = deriveFilename(sourceFilename, ".d");
            break;
        case optionSfc:
            buildSFCfile = 1;
            sfcFilename = deriveFilename(sourceFilename, ".sfc");
            break;
        case optionExplain:
            explainErrors = 1;
            break;
        default:
            std::printf("Warning: unrecognised option\n");
            ++unknownWords;
            break;
        }
    }
    // "explain" may come after the words it explains.
    for (int i = 2; i < argc && explainErrors && unknownWords > 0; ++i) {
        int option = 0;
        while (option < numberOptions && !sameWord(argv[i], optionWords[option])) ++option;
        if (option == numberOptions) explainUnknownOption(argv[i]);
    }
    // Derived after the loop because "object" may stand anywhere among the options and changes the
    // extension.
    objectFilename = deriveFilename(sourceFilename, objectExtension);
}

int quelmMain(int argc, char** argv) {
    if (argc >= 2 && answerInformationRequest(argv[1])) return 0;
    std::printf("\nQUELM Super Nintendo 65816 Assembler Version %s\n", quelmVersion);
    if (argc < 2) {
        std::printf("Error: no source file specified\n");
        return 1;
    }
    listingFilePtr = nullptr;
    objectFilePtr = nullptr;
    labelFilePtr = nullptr;
    resetDiagnostics();
    processParameters(argc, argv);

    clearInputs();
    sourceFilePtr = openSourceFile(sourceFilename);
    if (!sourceFilePtr) {
        driverMessage("Error: cannot open source file\n", true, "cannot open source file", sourceFilename);
        if (buildSFCfile) removeRomImage();
        return 1;
    }
    clearDependencies();
    addDependency(sourceFilename);
    createSymbolTable();
    orgAddress = -1;

    // No output may replace a file the assembly has read: each one is checked
    // against the inputs so far before it is created, and a clash ends all
    // writing.
    bool clash = false;
    int status = 1;
    if (pass(1)) {
        clash = buildDEPfile && !outputMayBeWritten(dependencyFilename);
        if (!clash && buildDEPfile) writeDependencyFile();
        clash = clash || !outputMayBeWritten(objectFilename) ||
                (buildLISfile && !outputMayBeWritten(listingFilename));
        if (!clash) status = assembleObjectFile();
    }
    // The files written after the passes are all checked before the first
    // of them, so that a clash leaves no sfc file of a run that failed.
    clash = clash || (buildSFCfile && status == 0 && !outputMayBeWritten(sfcFilename)) ||
            (buildLABfile && !outputMayBeWritten(labelsFilename)) ||
            (buildSYMfile && !outputMayBeWritten(symbolFilename));
    if (clash) status = 1;
    // The sfc file exists only after a build without any error.
    if (buildSFCfile && status == 0 && !writeRomImage()) status = 1;
    if (buildSFCfile && status != 0) removeRomImage();
    closeSourceFile(sourceFilePtr);
    sourceFilePtr = nullptr;

    if (buildLABfile && !clash) writeLabelsFile();
    if (buildSYMfile && !clash) writeSymbolFile();
    destroySymbolTable();
    std::fflush(stdout);
    return status;
}

#ifndef QUELM_LIBRARY
int main(int argc, char** argv) { return quelmMain(argc, argv); }
#endif
