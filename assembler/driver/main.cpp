#include "driver/main.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>

#include "core/lastresort.h"
#include "core/runstate.h"
#include "driver/usage.h"
#include "explain/explain.h"
#include "output/copierheader.h"
#include "output/debugfile.h"
#include "output/dependencies.h"
#include "output/reportfiles.h"
#include "output/romimage.h"
#include "pass/pass.h"
#include "pseudo/padding.h"
#include "source/inputfiles.h"
#include "source/scanner.h"
#include "symbols/symboltable.h"

namespace {

enum Option {
    optionObject, optionList, optionLabels, optionPubs, optionSym, optionDeps, optionSfc, optionExplain, optionDbg,
    numberOptions
};
const char* const optionWords[numberOptions] = {"object", "list", "labels", "pubs", "sym",
                                                "deps",   "sfc",  "explain", "dbg"};

bool sameWord(const char* argument, const char* word) {
    while (*argument && *word && toLower(*argument) == *word) {
        ++argument;
        ++word;
    }
    return *argument == '\0' && *word == '\0';
}

// A message of the driver on standard output, and with "explain" also on
// standard error with the name of the file it is about and the system's
// reason (an errno value; 0: none).
void driverMessage(const char* line, bool isError, const char* what, const std::string& name, int systemError = 0) {
    std::fputs(line, stdout);
    if (explainErrors) explainFileProblem(isError, what, name, systemError);
}

// Creates an output file; null when it cannot be created (errno says why).
// A stream that memory runs out for is out of memory, not a file that
// cannot be created.
FILE* createOutput(const std::string& name, const char* mode) {
    FILE* file = std::fopen(name.c_str(), mode);
    if (!file && errno == ENOMEM) throwOutOfMemory();
    return file;
}

// The check before an output file is created or written: on a clash prints
// "Error: output file NAME is an input file\n" and returns false.
bool outputMayBeWritten(const std::string& name) {
    if (!isInputFile(name)) return true;
    std::printf("Error: output file %s is an input file\n", name.c_str());
    if (explainErrors) explainFileProblem(true, "output file is an input file", name);
    return false;
}

// True when a file the assembly has read changed while it ran: prints
// "Error: file NAME changed during the assembly\n".
bool inputChanged() {
    const std::string name = findChangedInput();
    if (name.empty()) return false;
    driverMessage(("Error: file " + name + " changed during the assembly\n").c_str(), true,
                  "file changed during the assembly", name);
    return true;
}

// Closes an output file; false when anything written to it was lost.
bool closeOutput(FILE*& file) {
    bool ok = !std::ferror(file);
    if (std::fclose(file) != 0) ok = false;
    file = nullptr;
    return ok;
}

void writeSymbolFile() {
    noteActivity("writing the symbol file");
    FILE* file = createOutput(symbolFilename, "w");
    if (!file) {
        driverMessage("Warning: unable to open symbol file\n", false, "unable to open symbol file", symbolFilename,
                      errno);
        return;
    }
    writeSymbols(file);
    if (!closeOutput(file))
        driverMessage("Warning: unable to write symbol file\n", false, "unable to write symbol file", symbolFilename);
}

void writeDependencyFile() {
    noteActivity("writing the dependency file");
    std::string unreadableName;
    if (const char* what = unreadableByMake(objectFilename, &unreadableName)) {
        // No rule at all rather than one that stops every later make.
        std::printf("Warning: no dependency file: a file name holds %s, which make cannot read\n", what);
        if (explainErrors) explainFileProblem(false, "file name that make cannot read", unreadableName);
        if (!isInputFile(dependencyFilename)) unlink(dependencyFilename.c_str());
        return;
    }
    FILE* file = createOutput(dependencyFilename, "w");
    if (!file) {
        driverMessage("Warning: unable to open dependency file\n", false, "unable to open dependency file",
                      dependencyFilename, errno);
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
    rewindSourceFile(sourceFilePtr);
    objectFilePtr = createOutput(objectFilename, "wb");
    if (!objectFilePtr) {
        driverMessage("Error: cannot open object file\n", true, "cannot open object file", objectFilename, errno);
        return 1;
    }
    int status = 1;
    static char objectBuffer[1 << 16];
    std::setvbuf(objectFilePtr, objectBuffer, _IOFBF, sizeof objectBuffer);
    // The image takes its copy of the bytes as they go to the object file.
    if (buildSFCfile) startRomImage();
    if (buildSMCfile) writeHeader();
    if (buildLISfile) {
        listingFilePtr = createOutput(listingFilename, "w");
        if (!listingFilePtr)
            driverMessage("Warning: unable to open listing file\n", false, "unable to open listing file",
                          listingFilename, errno);
    }
    // The debug file's lines go out from what pass 1 noted while pass 2 runs.
    if (buildDBGfile)
        startDebugText(buildSFCfile ? sfcFilename : objectFilename, !buildSFCfile && buildSMCfile ? 512 : 0,
                       buildSFCfile || buildSMCfile);
    bool passed = pass(2);
    if (passed && buildSMCfile) padTo(-1);
    if (!closeOutput(objectFilePtr))
        driverMessage("Error: cannot write object file\n", true, "cannot write object file", objectFilename);
    else if (passed) status = 0;
    if (listingFilePtr && !closeOutput(listingFilePtr))
        driverMessage("Warning: unable to write listing file\n", false, "unable to write listing file",
                      listingFilename);
    return status;
}

void writeLabelsFile() {
    noteActivity("writing the labels file");
    labelFilePtr = createOutput(labelsFilename, "w");
    if (!labelFilePtr) {
        driverMessage("Warning: unable to open labels file\n", false, "unable to open labels file", labelsFilename,
                      errno);
        return;
    }
    writeLabels(labelFilePtr, externalsOnly);
    if (!closeOutput(labelFilePtr))
        driverMessage("Warning: unable to write labels file\n", false, "unable to write labels file", labelsFilename);
}

// The one reset point of a run: everything a run starts from, set before
// the command line is read. Each owner empties its own state (the notes of
// the explanation, the inputs and dependencies noted); the driver's own are
// the files and the options. The symbol table is made anew once the source
// is open (createSymbolTable drops the one of a run before), and what a pass
// starts from (PC, the line number, the include stack) the pass sets itself.
void resetRun() {
    sourceFilePtr = nullptr;
    objectFilePtr = nullptr;
    listingFilePtr = nullptr;
    labelFilePtr = nullptr;
    buildSMCfile = true;
    buildLISfile = false;
    buildLABfile = false;
    buildSYMfile = false;
    buildDEPfile = false;
    buildSFCfile = false;
    buildDBGfile = false;
    resetDebugFile();
    externalsOnly = false;
    explainErrors = false;
    orgAddress = -1;
    resetDiagnostics();
    clearInputs();
    clearDependencies();
}

}  // namespace

std::string deriveFilename(const char* source, const char* extension) {
    std::string name = source;
    size_t fileStart = name.find_last_of("/\\");
    fileStart = fileStart == std::string::npos ? 0 : fileStart + 1;
    size_t dot = name.find('.', fileStart);
    if (dot != std::string::npos) name.erase(dot);
    return name + extension;
}

void processParameters(int argc, char** argv) {
    const char* objectExtension = ".smc";
    sourceFilename = argv[1];
    int unknownWords = 0;
    for (int i = 2; i < argc; ++i) {
        int option = 0;
        while (option < numberOptions && !sameWord(argv[i], optionWords[option])) ++option;
        switch (option) {
        case optionObject:
            buildSMCfile = false;
            objectExtension = ".obj";
            break;
        case optionList:
            buildLISfile = true;
            listingFilename = deriveFilename(sourceFilename, ".lis");
            break;
        case optionPubs:
            externalsOnly = true;
            [[fallthrough]];
        case optionLabels:
            buildLABfile = true;
            labelsFilename = deriveFilename(sourceFilename, ".lab");
            break;
        case optionSym:
            buildSYMfile = true;
            symbolFilename = deriveFilename(sourceFilename, ".sym");
            break;
        case optionDeps:
            buildDEPfile = true;
            dependencyFilename = deriveFilename(sourceFilename, ".d");
            break;
        case optionSfc:
            buildSFCfile = true;
            sfcFilename = deriveFilename(sourceFilename, ".sfc");
            break;
        case optionExplain:
            explainErrors = true;
            break;
        case optionDbg:
            buildDBGfile = true;
            debugFilename = deriveFilename(sourceFilename, ".dbg");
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
    objectFilename = deriveFilename(sourceFilename, objectExtension);
}

namespace {

// Memory ran out outside a pass (which stops on its own): the message, and
// the files as after any failure: what is open is closed, no sfc file.
int outOfMemory() {
    std::fflush(stdout);
    std::fprintf(stderr, "quelm: out of memory while %s\n", currentActivity());
    for (FILE** file : {&objectFilePtr, &listingFilePtr, &labelFilePtr})
        if (*file) {
            std::fclose(*file);
            *file = nullptr;
        }
    closeSourceFile(sourceFilePtr);
    sourceFilePtr = nullptr;
    if (buildSFCfile) removeRomImage();
    if (buildDBGfile) {
        discardDebugText();
        removeDebugFile();
    }
    return 1;
}

int assemble(int argc, char** argv) {
    noteActivity("reading the command line");
    if (argc >= 2 && answerInformationRequest(argv[1])) return 0;
    std::printf("\nQUELM Super Nintendo 65816 Assembler Version %s\n", quelmVersion);
    if (argc < 2) {
        std::printf("Error: no source file specified\n");
        return 1;
    }
    resetRun();
    processParameters(argc, argv);

    noteActivity("opening the source file");
    sourceFilePtr = openSourceFile(sourceFilename);
    if (!sourceFilePtr) {
        int error = inputRefusalError();
        driverMessage("Error: cannot open source file\n", true, "cannot open source file", sourceFilename,
                      error == ENOENT ? 0 : error);
        if (buildSFCfile) removeRomImage();
        if (buildDBGfile) removeDebugFile();
        return 1;
    }
    noteActivity("setting up the symbol table");
    addDependency(sourceFilename);
    createSymbolTable();
    if (buildDBGfile) startDebugLines();
    noteActivity("assembling");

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
    // What the passes made of a file that changed meanwhile is no build of it.
    if (inputChanged()) status = 1;
    // The files written after the passes are all checked before the first
    // of them, so that a clash leaves no sfc file of a run that failed.
    clash = clash || (buildSFCfile && status == 0 && !outputMayBeWritten(sfcFilename)) ||
            (buildDBGfile && status == 0 && !outputMayBeWritten(debugFilename)) ||
            (buildLABfile && !outputMayBeWritten(labelsFilename)) ||
            (buildSYMfile && !outputMayBeWritten(symbolFilename));
    if (clash) status = 1;
    // The sfc file exists only after a build without any error.
    noteActivity("writing the sfc file");
    if (buildSFCfile && status == 0 && !writeRomImage()) status = 1;
    if (buildSFCfile && status != 0) removeRomImage();
    // The debug file names the bytes of the ROM image or object file it
    // goes with: the sfc file when there is one.
    noteActivity("writing the debug file");
    if (buildDBGfile && status == 0) writeDebugFile();
    if (buildDBGfile && status != 0) {
        discardDebugText();
        removeDebugFile();
    }
    closeSourceFile(sourceFilePtr);
    sourceFilePtr = nullptr;

    if (buildLABfile && !clash) writeLabelsFile();
    if (buildSYMfile && !clash) writeSymbolFile();
    destroySymbolTable();
    return status;
}

}  // namespace

int quelmMain(int argc, char** argv) {
    // Standard output is flushed by the caller: main checks that flush.
    try {
        return assemble(argc, argv);
    } catch (const std::bad_alloc&) {
        return outOfMemory();
    }
}

namespace {

// A standard descriptor that is closed is taken by a file that fails every
// transfer (/dev/null opened the other way), so that no file opened later
// gets its number and receives the console lines: writes to a closed
// standard output then fail, and are told, as a full disk is.
void occupyClosedStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            int taken = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
            if (taken >= 0 && taken != fd) close(taken);
        }
}

// After everything else: whether standard output took every line. A lost
// line makes the status 1, with one line on standard error (the system's
// reason when the last flush gives it; a flush that failed earlier has
// dropped its lines and left only the stream's error flag).
int finishStandardOutput(int status) {
    int error = std::fflush(stdout) != 0 ? errno : 0;
    if (error == 0 && !std::ferror(stdout)) return status;
    if (error != 0) std::fprintf(stderr, "quelm: write error: %s\n", std::strerror(error));
    else std::fputs("quelm: write error\n", stderr);
    return 1;
}

// The last exit for want of memory leaves no image or debug file of an
// earlier build.
void removeImageOnLastExit() {
    if (buildSFCfile) removeRomImage();
    if (buildDBGfile) removeDebugFile();
}

}  // namespace

int quelmProgram(int argc, char** argv) {
    occupyClosedStandardDescriptors();
    prepareLastResort();
    noteLastExitCleanup(removeImageOnLastExit);
    int status = quelmMain(argc, argv);
    return finishStandardOutput(status);
}

#ifndef QUELM_LIBRARY
int main(int argc, char** argv) { return quelmProgram(argc, argv); }
#endif
