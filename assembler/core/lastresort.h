// LASTRESORT: what a run does when it cannot go on in the ordinary way. It
// keeps the names of the files the run has created under temporary names,
// so that a signal that ends the run (SIGTERM, SIGINT, SIGHUP) removes them
// before the run ends with that signal, as make and compilers do; and a
// reserve of memory, given back when an allocation fails, so that the
// failure can still be thrown and reported. Where even that is gone, the
// run ends here with the out-of-memory line. Everything a signal handler
// or the last exit touches is prepared in advance: names in fixed arrays,
// no allocation, only async-signal-safe calls.
#pragma once

#include <string>

// Installs the handlers of the signals that end a run, ignores SIGPIPE (a
// write to a pipe without reader then fails, and is reported as a failed
// write), and takes the memory reserve and the out-of-memory handler.
// For the program, not for runs inside a test's process.
void prepareLastResort();

// Notes `name` as a temporary file of this run before it is created, so
// that it is removed however the run ends; false when it cannot be noted
// (a name longer than the room for it, or too many at once). Every noted
// name is given up with forgetTemporaryFile once the file is renamed or
// removed.
bool noteTemporaryFile(const std::string& name);
void forgetTemporaryFile(const std::string& name);

// Removes every noted temporary file (async-signal-safe).
void removeTemporaryFiles();

// What the run does before it ends for want of memory outside the
// ordinary paths, after the temporary files are removed: the driver's
// removal of an image of an earlier build. It may allocate nothing.
void noteLastExitCleanup(void (*cleanup)());

// What the driver is doing, for the out-of-memory line of the last exit
// ("quelm: out of memory while ACTIVITY"); a text that stays.
void noteActivity(const char* activity);
const char* currentActivity();

// Throws std::bad_alloc after giving back the memory reserve, so that the
// exception itself can be made; ends the run with the out-of-memory line
// when the reserve is already used up.
[[noreturn]] void throwOutOfMemory();

// Takes the memory reserve again after an out-of-memory failure was
// handled (when there is room for it).
void renewMemoryReserve();
