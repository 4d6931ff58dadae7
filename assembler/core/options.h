// OPTIONS: what the command line asks of a run: the source, which files to
// write and under which names, and "explain". One value, built by the
// command line (COMMANDLINE) and handed to the run; its defaults are those
// of a command line that names the source alone.
#pragma once

#include <string>

struct Options {
    const char* sourceFilename = nullptr;  // the first command-line argument itself
    std::string objectFilename;
    std::string listingFilename;
    std::string labelsFilename;
    std::string symbolFilename;      // debugger symbol file (".sym")
    std::string dependencyFilename;  // make rule file (".d")
    std::string sfcFilename;         // ROM image without copier header (".sfc")
    std::string debugFilename;       // debug file with the source lines (".dbg")
    bool buildSMCfile = true;  // a ROM image with copier header and bank padding, else a plain object
    bool buildLISfile = false;
    bool buildLABfile = false;
    bool buildSYMfile = false;
    bool buildDEPfile = false;
    bool buildSFCfile = false;
    bool buildDBGfile = false;
    bool externalsOnly = false;  // labels file lists public symbols only
    bool explainErrors = false;  // "explain": errors and warnings also on standard error
};
