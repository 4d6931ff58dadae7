// FILEBESIDE: an output file written whole under a temporary name beside its
// own and renamed to it only once it is complete and on the disk, so that
// its name holds the earlier file or the whole new one at every moment.
#pragma once

#include <cstdio>
#include <string>

// Creates a new file beside `target` (in its folder, so that the rename that
// puts it in place stays in one file system) and opens it for writing bytes
// (its descriptor may read them back); its name, which fits wherever the
// target's fits, goes to temporaryName and is noted as a temporary file of
// the run (LASTRESORT) until putInPlace or discardBeside. Null (errno set)
// when none can be created.
std::FILE* createBeside(const std::string& target, std::string& temporaryName);

// How putInPlace ended.
enum class PlaceResult {
    placed,         // the file has the target's name
    writeFailed,    // a write, the flush or the close failed
    renameFailed,   // the target's name cannot be taken (a folder of that name, a folder that takes no new name)
};

// Finishes `file`, written from createBeside: flushes it (with `durable` to
// the disk, so that after a power cut the name holds the earlier file or this
// one), closes it and renames temporaryName to `target`, replacing a file or
// a link of that name. `written` false says a write already failed: the file
// is only closed. On any failure the temporary file is removed and *systemError
// holds the system's reason: the one it held already (0: none known), or
// the one of the step that failed.
PlaceResult putInPlace(std::FILE* file, bool written, bool durable, const std::string& temporaryName,
                       const std::string& target, int* systemError);

// Gives up `file`, written from createBeside: closes and removes it.
void discardBeside(std::FILE* file, const std::string& temporaryName);
