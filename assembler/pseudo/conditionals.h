// CONDITIONALS: conditional assembly (.if, .elseif, .else, .endif, .ifdef,
// .ifndef) and the directives that report from the source (.error,
// .assert). Owns the blocks open at the current line, whether its lines are
// skipped, and the choice of each condition: pass 1 makes it, from values
// known where the condition stands, and pass 2 takes the same choices in the
// same order, so that both passes assemble the same lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/errors.h"

struct LineContext;
struct Scanner;

// Conditional blocks open inside one another at the most.
constexpr int maxConditionalDepth = 64;

// The start of each pass: no block is open; pass 2 takes pass 1's choices
// from the first.
void startConditionals(int16_t assemblyPass);

// True while the lines are skipped: inside a block whose condition (or that
// of a block around it) chose other lines.
bool skippingLines();

// A block that was not closed in the file that opened it.
struct UnclosedBlock {
    bool inMainSource;
    std::string writtenName;  // as the reports name its file (not for the main source)
    std::string path;         // as "explain" names it
    int32_t line;
    std::string text;                // the directive's line
    long column;                     // of the directive's name, from 1
};

// The end of the file at include depth `depth`: the blocks it opened and did
// not close, the first opened first; they are closed.
std::vector<UnclosedBlock> closeBlocksOfFile(int16_t depth);

// The directives, for their rows in PSEUDOOPS: each reads its operand at the
// scanner's pointer and leaves it behind what it read.
ErrorCode processIf(Scanner& scanner, const LineContext& context);
ErrorCode processIfdef(Scanner& scanner, const LineContext& context);
ErrorCode processIfndef(Scanner& scanner, const LineContext& context);
ErrorCode processElseif(Scanner& scanner, const LineContext& context);
ErrorCode processElse(Scanner& scanner, const LineContext& context);
ErrorCode processEndif(Scanner& scanner, const LineContext& context);
ErrorCode processError(Scanner& scanner, const LineContext& context);
ErrorCode processAssert(Scanner& scanner, const LineContext& context);
