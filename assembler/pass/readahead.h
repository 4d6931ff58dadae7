// READAHEAD: a second thread that works out what each source line is
// (evaluateLine) ahead of the pass, a batch of a few hundred lines at a time,
// while the pass acts on the lines before them: placing labels, encoding,
// writing. What the pass does, and in which order, stays exactly as it is
// when it reads and evaluates every line itself.
//
// The pass's thread still reads the source: it copies batches of lines of
// the file it reads from (sourceFilePtr) for the other thread to evaluate.
// An include line ends its batch; the lines copied behind it are dropped and
// read again once the pass has handled it, and copying also waits at the end
// of a file, so files are opened, switched and closed where they always
// were. The pass takes a line's evaluation as it is unless it found a fault;
// such a line it evaluates again in its place. A pseudo-operation's
// evaluation looks at its name and label only; an instruction's may look
// names up. A name the other thread found was defined before the pass
// reached the line (names are only ever added, never changed), so its value
// is the one the pass would find; a name that was not there yet makes a
// fault, which the pass then evaluates again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "line/evaluateline.h"

// One line and what evaluateLine made of it.
struct EvaluatedLine {
    char* text;         // the line, as getNextLine gives it
    uint16_t scanned;   // where evaluateLine left the scan position, from the line's start
    bool waits;         // an include line: copying waits until the pass has handled it
    LineRecord record;  // evaluateLine's result; the pass acts on it in place
};

// Starts the threads for this pass; false when there are none: on a single
// processor, with "explain" (whose notes follow the parsers place by place),
// where the process's address space or data is limited, or where a thread or
// its memory cannot be had. The pass then reads and evaluates every line
// itself. Each thread gets a copy of `context` and scanners of its own: they
// read nothing else but the lines handed to them.
bool startReadAhead(const LineContext& context);

// How many evaluating threads startReadAhead starts. -1, the program's
// setting: two where four processors are free, one where two are, none on
// one. 0 to 2: that many, whatever the processors (0: the pass reads and
// evaluates every line itself), set by the test builds that compare the
// outputs of each and by the fuzz target. Either way there is none in the
// cases named above.
extern int fixedEvaluatorCount;

// The next line, or null at the end of sourceFilePtr. After a line that
// waits, and after the end of a file, the pass calls continueReadAhead once
// it has handled them (opened the include, gone back to the including file)
// and before it asks for the next line.
EvaluatedLine* nextEvaluatedBatch();
extern EvaluatedLine* readAheadNext;  // the rest of the batch the pass reads from
extern EvaluatedLine* readAheadEnd;
inline EvaluatedLine* nextEvaluatedLine() {
    return readAheadNext != readAheadEnd ? readAheadNext++ : nextEvaluatedBatch();
}
void continueReadAhead();

// Ends the thread (at the end of the pass, or when it is aborted).
void stopReadAhead();
