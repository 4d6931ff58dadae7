// DEPENDENCIES: the files an assembly reads, and the make rule that lists them.
#pragma once

#include <cstdio>
#include <string>

// Forgets the files noted so far.
void clearDependencies();

// Notes a file that pass 1 opened or measured (source, include, incbin), by
// the name it was given; a name already noted is not noted again.
void addDependency(const std::string& name);

// Writes "OBJECT: FILE FILE ...", then an empty rule "FILE:" for every file
// but the first, to `file`, with blanks in names escaped for make.
void writeDependencies(std::FILE* file, const std::string& target);
