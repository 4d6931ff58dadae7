// USAGE: what "quelm --help" and "quelm --version" print, and the version.
#pragma once

#include <cstdint>

// The assembler's version: "quelm --version" prints "quelm " and it, every
// run's banner ends with "Version " and it.
extern const char quelmVersion[];

// When `argument` (the first command-line argument) is "--help", "-h" or
// "--version", prints the usage summary or the name and version on
// standard output and returns 1; else prints nothing and returns 0.
int16_t answerInformationRequest(const char* argument);
