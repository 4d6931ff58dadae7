// DEPENDENCIES: the files an assembly reads, and the make rule that lists them.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Forgets the files noted so far.
void clearDependencies();

// Notes a file that pass 1 opened or measured (source, include, incbin), by
// the name it was given; a name already noted is not noted again.
void addDependency(const std::string& name);

// The files noted so far, in the order they were first noted.
const std::vector<std::string>& dependencyNames();

// What keeps make from reading the rule for `target`: null when make reads
// every name of it, else what the first name it cannot read holds ("a line
// feed", "a ';'", ...), with that name in *name.
const char* unreadableByMake(const std::string& target, std::string* name);

// Writes "OBJECT: FILE FILE ...", then an empty rule "FILE:" for every file
// but the first, to `file`, with the characters make gives a meaning in
// names escaped as make reads them (unreadableByMake says where none can be).
void writeDependencies(std::FILE* file, const std::string& target);
