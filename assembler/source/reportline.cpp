/*
 * Prints an error's report line piece by piece: reportError takes the place from the line sources,
 * and reportErrorAt adds the calls of open expansions and the message.
 */
#include "source/reportline.h"

#include <cinttypes>
#include <cstdio>

#include "source/linesources.h"

void reportErrorAt(const std::string* writtenName, int32_t line, ErrorCode code) {
    if (writtenName)
        std::printf("[%s ", writtenName->c_str());
    else
        std::printf("[");
    std::printf("line %" PRId32, line);
    // A line of an expansion: the calls it stands in, the innermost first.
    if (macroDepth() + repetitionDepth() > 0) {
        for (const ExpansionNote& n : expansionNotes()) {
            if (n.isMacro)
                std::printf(", in macro '%s' called at ", n.name.c_str());
            else
                std::printf(", in repetition %" PRId32 " of %" PRId32 " at ", n.repetition, n.repetitions);
            if (n.writtenName) std::printf("%s ", n.writtenName->c_str());
            std::printf("line %" PRId32, n.line);
            if (n.times > 1) std::printf(" (%" PRId32 " times)", n.times);
        }
    }
    std::printf("] Error: ");
    const char* message = errorMessage(code);
    // A code with a null message still ends the line, showing its number.
    if (message)
        std::printf("%s\n", message);
    else
        std::printf("error value (%d) out of range\n", code);
}

void reportError(ErrorCode code) {
    const LinePlace place = currentLinePlace();
    reportErrorAt(place.writtenName, place.line, code);
}

