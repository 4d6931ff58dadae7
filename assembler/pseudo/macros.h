// MACROS: the directives that store a body of lines, ".macro NAME [PARAM,
// ...]" ... ".endm" and ".rept COUNT" ... ".endr", and the recording of the
// body between them. While a body is recorded its lines are kept as they
// are, not assembled; at its end a macro is defined (MACROTABLE) or the
// repeat is entered on the stack of line sources (LINESOURCES).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/errors.h"
#include "pseudo/conditionals.h"

struct LineContext;
struct Scanner;

// The count of one repeat at the most: more bytes than the address space
// holds for a body of one byte.
constexpr int32_t maxRepeatCount = 1 << 24;

// Whether the `length` characters at `name` are a word that may not name a
// macro (a mnemonic, a pseudo-operation's word): the pass knows them.
using ReservedWordTest = bool (*)(const char* name, size_t length);

// The start of each pass: no body is being recorded, no macro is defined;
// pass 2 takes pass 1's repeat counts from the first.
void startMacros(int16_t assemblyPass, ReservedWordTest isReservedWord);

// True while the lines are a body being recorded.
bool recordingBody();

// The directives that a recording looks for among the lines of a body, at
// a line's start or behind a label.
enum class BodyDirective : uint8_t { none, macro, endm, rept, endr, opensConditional, elseBranch, elseifBranch, endif };

// A line while recordingBody(), which is `directive`: kept in the body, or
// the directive that ends it. Returns success or the error of the line (it
// is kept all the same).
ErrorCode recordBodyLine(const Scanner& scanner, BodyDirective directive);

// A block of the body that ended without being closed, with the error to
// report at its line: the ".if" blocks an ".endm" ended inside of.
struct MisplacedBlock {
    UnclosedBlock block;
    ErrorCode code;
};
// What the last recorded line left to report (and forgets it).
std::vector<MisplacedBlock> takeMisplacedBlocks();

// The end of the source at depth `depth`: a body it opened and did not end
// is an error at the line that opened it; the recording stops.
std::vector<MisplacedBlock> endRecordingOfSource(int16_t depth);

// The handlers of the directives' rows.
ErrorCode processMacro(Scanner& scanner, const LineContext& context);
ErrorCode processEndm(Scanner& scanner, const LineContext& context);
ErrorCode processRept(Scanner& scanner, const LineContext& context);
ErrorCode processEndr(Scanner& scanner, const LineContext& context);
