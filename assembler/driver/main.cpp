#include "driver/main.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>

#include "core/lastresort.h"
#include "core/options.h"
#include "core/runstate.h"
#include "driver/commandline.h"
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

// A message of the driver on standard output, and with "explain" also on
// standard error with the name of the file it is about and the system's
// reason (an errno value; 0: none).
void driverMessage(const Options& options, const char* line, bool isError, const char* what, const std::string& name, int systemError = 0) {
    std::fputs(line, stdout);
    if (options.explainErrors) explainFileProblem(isError, what, name, systemError);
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
bool outputMayBeWritten(const Options& options, const std::string& name) {
    if (!isInputFile(name)) return true;
    std::printf("Error: output file %s is an input file\n", name.c_str());
    if (options.explainErrors) explainFileProblem(true, "output file is an input file", name);
    return false;
}

// True when a file the assembly has read changed while it ran: prints
// "Error: file NAME changed during the assembly\n".
bool inputChanged(const Options& options) {
    const std::string name = findChangedInput();
    if (name.empty()) return false;
    driverMessage(options, ("Error: file " + name + " changed during the assembly\n").c_str(), true,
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

void writeSymbolFile(const Options& options, const SymbolTable& symbols) {
    noteActivity("writing the symbol file");
    FILE* file = createOutput(options.symbolFilename, "w");
    if (!file) {
        driverMessage(options, "Warning: unable to open symbol file\n", false, "unable to open symbol file", options.symbolFilename,
                      errno);
        return;
    }
    writeSymbols(file, symbols);
    if (!closeOutput(file))
        driverMessage(options, "Warning: unable to write symbol file\n", false, "unable to write symbol file", options.symbolFilename);
}

void writeDependencyFile(const Options& options) {
    noteActivity("writing the dependency file");
    std::string unreadableName;
    if (const char* what = unreadableByMake(options.objectFilename, &unreadableName)) {
        // No rule at all rather than one that stops every later make.
        std::printf("Warning: no dependency file: a file name holds %s, which make cannot read\n", what);
        if (options.explainErrors) explainFileProblem(false, "file name that make cannot read", unreadableName);
        if (!isInputFile(options.dependencyFilename)) unlink(options.dependencyFilename.c_str());
        return;
    }
    FILE* file = createOutput(options.dependencyFilename, "w");
    if (!file) {
        driverMessage(options, "Warning: unable to open dependency file\n", false, "unable to open dependency file",
                      options.dependencyFilename, errno);
        return;
    }
    writeDependencies(file, options.objectFilename);
    if (!closeOutput(file))
        driverMessage(options, "Warning: unable to write dependency file\n", false, "unable to write dependency file",
                      options.dependencyFilename);
}

// Pass 2 into the object file (with the copier header and the final fill of
// a ROM image) and the listing. Returns 0 when the pass reported no error and
// the object file was written completely, else 1.
int assembleObjectFile(const Options& options, SymbolTable& symbols) {
    rewindSourceFile(run.mainSourceFile);
    run.objectFilePtr = createOutput(options.objectFilename, "wb");
    if (!run.objectFilePtr) {
        driverMessage(options, "Error: cannot open object file\n", true, "cannot open object file", options.objectFilename, errno);
        return 1;
    }
    int status = 1;
    std::setvbuf(run.objectFilePtr, run.objectFileBuffer, _IOFBF, sizeof run.objectFileBuffer);
    // The image takes its copy of the bytes as they go to the object file.
    if (options.buildSFCfile) startRomImage(options);
    if (options.buildSMCfile) writeHeader();
    if (options.buildLISfile) {
        run.listingFilePtr = createOutput(options.listingFilename, "w");
        if (!run.listingFilePtr)
            driverMessage(options, "Warning: unable to open listing file\n", false, "unable to open listing file",
                          options.listingFilename, errno);
    }
    // The debug file's lines go out from what pass 1 noted while pass 2 runs.
    if (options.buildDBGfile)
        startDebugText(options, symbols, options.buildSFCfile ? options.sfcFilename : options.objectFilename,
                       !options.buildSFCfile && options.buildSMCfile ? 512 : 0,
                       options.buildSFCfile || options.buildSMCfile);
    bool passed = pass(2, symbols, options);
    if (passed && options.buildSMCfile) padTo(2, -1);
    if (!closeOutput(run.objectFilePtr))
        driverMessage(options, "Error: cannot write object file\n", true, "cannot write object file", options.objectFilename);
    else if (passed) status = 0;
    if (run.listingFilePtr && !closeOutput(run.listingFilePtr))
        driverMessage(options, "Warning: unable to write listing file\n", false, "unable to write listing file",
                      options.listingFilename);
    return status;
}

void writeLabelsFile(const Options& options, const SymbolTable& symbols) {
    noteActivity("writing the labels file");
    run.labelFilePtr = createOutput(options.labelsFilename, "w");
    if (!run.labelFilePtr) {
        driverMessage(options, "Warning: unable to open labels file\n", false, "unable to open labels file", options.labelsFilename,
                      errno);
        return;
    }
    writeLabels(run.labelFilePtr, symbols, options.externalsOnly);
    if (!closeOutput(run.labelFilePtr))
        driverMessage(options, "Warning: unable to write labels file\n", false, "unable to write labels file", options.labelsFilename);
}

}  // namespace

namespace {

// Memory ran out outside a pass (which stops on its own): the message, and
// the files as after any failure: what is open is closed, no sfc file.
int outOfMemory(const Options& options) {
    std::fflush(stdout);
    std::fprintf(stderr, "quelm: out of memory while %s\n", currentActivity());
    for (FILE** file : {&run.objectFilePtr, &run.listingFilePtr, &run.labelFilePtr})
        if (*file) {
            std::fclose(*file);
            *file = nullptr;
        }
    closeSourceFile(run.mainSourceFile);
    run.mainSourceFile = nullptr;
    if (options.buildSFCfile) removeRomImage(options);
    if (options.buildDBGfile) {
        discardDebugText();
        removeDebugFile(options);
    }
    return 1;
}

int assemble(const Options& options) {
    // What an earlier run in this process noted goes: each owner empties its
    // own (the explanation, the inputs, the make rule's files, the debug
    // file's notes).
    resetDiagnostics();
    clearInputs();
    clearDependencies();
    resetDebugFile();

    noteActivity("opening the source file");
    run.mainSourceFile = openSourceFile(options.sourceFilename);
    if (!run.mainSourceFile) {
        int error = inputRefusalError();
        driverMessage(options, "Error: cannot open source file\n", true, "cannot open source file", options.sourceFilename,
                      error == ENOENT ? 0 : error);
        if (options.buildSFCfile) removeRomImage(options);
        if (options.buildDBGfile) removeDebugFile(options);
        return 1;
    }
    noteActivity("setting up the symbol table");
    addDependency(options.sourceFilename);
    SymbolTable symbols;
    if (options.buildDBGfile) startDebugLines(options);
    noteActivity("assembling");

    // No output may replace a file the assembly has read: each one is checked
    // against the inputs so far before it is created, and a clash ends all
    // writing.
    bool clash = false;
    int status = 1;
    if (pass(1, symbols, options)) {
        clash = options.buildDEPfile && !outputMayBeWritten(options, options.dependencyFilename);
        if (!clash && options.buildDEPfile) writeDependencyFile(options);
        clash = clash || !outputMayBeWritten(options, options.objectFilename) ||
                (options.buildLISfile && !outputMayBeWritten(options, options.listingFilename));
        if (!clash) status = assembleObjectFile(options, symbols);
    }
    // What the passes made of a file that changed meanwhile is no build of it.
    if (inputChanged(options)) status = 1;
    // The files written after the passes are all checked before the first
    // of them, so that a clash leaves no sfc file of a run that failed.
    clash = clash || (options.buildSFCfile && status == 0 && !outputMayBeWritten(options, options.sfcFilename)) ||
            (options.buildDBGfile && status == 0 && !outputMayBeWritten(options, options.debugFilename)) ||
            (options.buildLABfile && !outputMayBeWritten(options, options.labelsFilename)) ||
            (options.buildSYMfile && !outputMayBeWritten(options, options.symbolFilename));
    if (clash) status = 1;
    // The sfc file exists only after a build without any error.
    noteActivity("writing the sfc file");
    if (options.buildSFCfile && status == 0 && !writeRomImage(options)) status = 1;
    if (options.buildSFCfile && status != 0) removeRomImage(options);
    // The debug file names the bytes of the ROM image or object file it
    // goes with: the sfc file when there is one.
    noteActivity("writing the debug file");
    if (options.buildDBGfile && status == 0) writeDebugFile(options, symbols);
    if (options.buildDBGfile && status != 0) {
        discardDebugText();
        removeDebugFile(options);
    }
    closeSourceFile(run.mainSourceFile);
    run.mainSourceFile = nullptr;

    if (options.buildLABfile && !clash) writeLabelsFile(options, symbols);
    if (options.buildSYMfile && !clash) writeSymbolFile(options, symbols);
    return status;
}

}  // namespace

int quelmMain(int argc, char** argv) {
    noteActivity("reading the command line");
    if (argc >= 2 && answerInformationRequest(argv[1])) return 0;
    std::printf("\nQUELM Super Nintendo 65816 Assembler Version %s\n", quelmVersion);
    if (argc < 2) {
        std::printf("Error: no source file specified\n");
        return 1;
    }
    // Standard output is flushed by the caller: main checks that flush.
    // The options outlive the run, for the paths that end it early.
    Options options;
    int status;
    try {
        options = readCommandLine(argc, argv);
        run.options = &options;
        status = assemble(options);
    } catch (const std::bad_alloc&) {
        status = outOfMemory(options);
    }
    run.options = nullptr;
    return status;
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
    if (!run.options) return;
    if (run.options->buildSFCfile) removeRomImage(*run.options);
    if (run.options->buildDBGfile) removeDebugFile(*run.options);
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
