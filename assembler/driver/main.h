// MAIN: the assembler's entry: command line, output files, the two passes.
#pragma once

// The whole run of the assembler for the given command line; returns the
// exit status: 0 when the source assembled without any reported error and
// its object file was written completely, else 1. Running out of memory is
// said on standard error and gives 1. Standard output is not flushed: the
// caller does that (and main checks that it took every line).
int quelmMain(int argc, char** argv);

// The program around quelmMain: a closed standard descriptor is first taken
// by a file that fails every transfer, and standard output is flushed and
// checked last (a lost line gives status 1 and a line on standard error).
// For main() and the test builds of the program; in-process callers (unit
// tests, fuzz targets) call quelmMain and leave the process's descriptors
// alone.
int quelmProgram(int argc, char** argv);
