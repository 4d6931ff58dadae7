/*
 * Matches each command-line word against a fixed word table and turns its index into fields of the
 * returned options. Output names that go with an option are derived as soon as its word is met,
 * while the object name waits until all words are read. Unknown words are only counted in the
 * first pass over the arguments; a second pass looks them up again when they need explaining.
 */
#include "driver/commandline.h"

#include <cstdio>

#include "explain/explain.h"
#include "source/scanner.h"

namespace {

// The order must match optionWords, since the index found there is used as the Option.
// numberOptions is both the table size and the result of a search that found nothing.
enum Option {
    optionObject, optionList, optionLabels, optionPubs, optionSym, optionDeps, optionSfc, optionExplain, optionDbg,
    numberOptions
};
const char* const optionWords[numberOptions] = {"object", "list", "labels", "pubs", "sym",
                                                "deps",   "sfc",  "explain", "dbg"};

// Only the argument is lowered, so the table words must be lower case. Both must end together:
// "lis" or "lists" does not match "list".
bool sameWord(const char* argument, const char* word) {
    while (*argument && *word && toLower(*argument) == *word) {
        ++argument;
        ++word;
    }
    return *argument == '\0' && *word == '\0';
}

}  // namespace

std::string deriveFilename(const char* source, const char* extension) {
    std::string name = source;
    size_t fileStart = name.find_last_of("/\\");
    fileStart = fileStart == std::string::npos ? 0 : fileStart + 1;
    // Searching from fileStart keeps dots in directories: "v1.2/game.main.asm" with ".lis" has
    // fileStart 5 and dot 9, giving "v1.2/game.lis".
    size_t dot = name.find('.', fileStart);
    if (dot != std::string::npos) name.erase(dot);
    return name + extension;
}

Options readCommandLine(int argc, char** argv) {
    Options options;
    const char* objectExtension = ".smc";
    options.sourceFilename = argv[1];
    int unknownWords = 0;
    for (int i = 2; i < argc; ++i) {
        int option = 0;
        while (option < numberOptions && !sameWord(argv[i], optionWords[option])) ++option;
        switch (option) {
        case optionObject:
            options.buildSMCfile = false;
            objectExtension = ".obj";
            break;
        case optionList:
            options.buildLISfile = true;
            options.listingFilename = deriveFilename(options.sourceFilename, ".lis");
            break;
        case optionPubs:
            // Nothing clears this again, so "pubs labels" and "labels pubs" give the same result.
            options.externalsOnly = true;
            [[fallthrough]];
        case optionLabels:
            options.buildLABfile = true;
            options.labelsFilename = deriveFilename(options.sourceFilename, ".lab");
            break;
        case optionSym:
            options.buildSYMfile = true;
            options.symbolFilename = deriveFilename(options.sourceFilename, ".sym");
            break;
        case optionDeps:
            options.buildDEPfile = true;
            options.dependencyFilename = deriveFilename(options.sourceFilename, ".d");
            break;
        case optionSfc:
            options.buildSFCfile = true;
            options.sfcFilename = deriveFilename(options.sourceFilename, ".sfc");
            break;
        case optionExplain:
            options.explainErrors = true;
            break;
        case optionDbg:
            options.buildDBGfile = true;
            options.debugFilename = deriveFilename(options.sourceFilename, ".dbg");
            break;
        default:
            std::printf("Warning: unrecognised option\n");
            ++unknownWords;
            break;
        }
    }
    // "explain" may come after the words it explains.
    for (int i = 2; i < argc && options.explainErrors && unknownWords > 0; ++i) {
        int option = 0;
        while (option < numberOptions && !sameWord(argv[i], optionWords[option])) ++option;
        if (option == numberOptions) explainUnknownOption(argv[i]);
    }
    options.objectFilename = deriveFilename(options.sourceFilename, objectExtension);
    return options;
}
