// INPUTFILES: the files an assembly reads (source, include, incbin): where an
// include or incbin name is found, how a file is opened without waiting on
// anything that is not a regular file, and the check that keeps an output
// file from replacing a file that was read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Forgets the files noted so far.
void clearInputs();

// Thrown when a file the assembly has read before is found changed as it
// is opened or measured again (in pass 2, or a second include of it): its
// length, its times of change or the file its name leads to differ from
// what they were when it was first read. findChangedInput names it.
struct InputChanged {};

// Opens the file `path` for reading when it is a regular file, and notes it
// as an input. Whether it is one is decided without blocking: the file is
// opened without waiting (a FIFO with no writer, a device) and the open
// handle is examined. Returns null for a missing file, a folder, a FIFO, a
// device or any other failure; throws InputChanged for an input that has
// changed since it was first read.
std::FILE* openInputFile(const std::string& path);

// The size of the regular file `path`, which is noted as an input; -1 when
// there is none or it is no regular file. The file is not opened. Throws
// InputChanged as openInputFile does.
int64_t measureInputFile(const std::string& path);

// The path of the first input found changed since it was first read: the
// one openInputFile or measureInputFile found, else the first whose
// fingerprint differs now (or that is gone); "" when none has changed.
std::string findChangedInput();

// A name as the file system wants it: "\" is a folder separator here too.
std::string hostPath(const std::string& name);

// Why the last openInputFile or measureInputFile refused its file, as the
// system said it (an errno value: ENOENT for a missing file, EMFILE, EACCES,
// EIO, ...); 0 when the file is there but no regular file.
int inputRefusalError();

// The path by which an include or incbin name is opened: the name as written
// (relative to the working folder, "\" a folder separator) when such a file
// exists, else the name relative to the folder of `includingFile`, the path
// of the file that holds the include or incbin line.
std::string findIncludedFile(const std::string& name, const std::string& includingFile);

// True when writing the output file `name` would replace a noted input: the
// same name, or a name that leads to the same file (a link, another spelling
// of the path).
bool isInputFile(const std::string& name);
