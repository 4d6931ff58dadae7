// COMMANDLINE: the words after the source name, read into the run's
// options, and the names of the output files derived from the source's.
#pragma once

#include <string>

#include "core/options.h"

// The options of `argv` (argv[1] is the source, argc at least 2): each word
// after it, in any letter case, sets its option; a word that is none prints
// "Warning: unrecognised option\n" (and with "explain", wherever it stands,
// a warning naming it on standard error). The output names follow from the
// source's.
Options readCommandLine(int argc, char** argv);

// The source name with its extension replaced by (or extended with)
// `extension`: the first "." of the file-name part, after the last "/" or "\",
// and everything behind it are replaced.
std::string deriveFilename(const char* source, const char* extension);
