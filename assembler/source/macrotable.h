// MACROTABLE: the macros of a pass (name, parameters, body) and the two
// things an expansion does with text: splitting a call's arguments and
// putting them into a line of the body. The bodies are stored when their
// definition ends (PSEUDO's ".macro" ... ".endm"); a repeat's body is the
// same kind of value without a name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/errors.h"

// A piece of a macro's body line, as the expansion puts it together: text
// of the line (`from`, `length`) or the argument of a parameter.
struct BodyPiece {
    uint32_t from;
    uint32_t length;
    int32_t parameter;  // its index, or -1: the text itself
};

// A number for each new body of the run, from 1.
uint64_t nextBodyId();

// Lines of a body, as they were read, and where each stands.
struct BodyLines {
    std::string name;                     // the macro's name; "" for a repeat
    std::vector<std::string> parameters;  // the macro's parameter names, in order
    std::vector<std::string> lines;       // each as read, with its line feed
    std::vector<int32_t> lineNumbers;     // of each line in its file
    bool inMainSource = true;             // the lines stand in the main source
    std::string writtenName;              // else the name their include line wrote
    std::string path;                     // the path the file was opened by
    uint64_t id = nextBodyId();           // no two bodies of a run alike
    // A macro's lines in pieces (defineMacro makes them): line i is pieces
    // firstPiece[i] up to firstPiece[i + 1]; a line that names no
    // parameter is one piece. A line with a "\NAME" that is none has
    // `unknownParameter` set, and no pieces.
    std::vector<BodyPiece> pieces;
    std::vector<uint32_t> firstPiece;
    std::vector<std::string> unknownParameter;  // per line: "" or the "\NAME" written
};

// Macros nested in expansions at the most (a macro that calls itself ends
// there with an error).
constexpr int maxMacroDepth = 32;

// Forgets every macro (the start of each pass).
void clearMacros();

// True once a macro is defined in this pass: until then no line is looked
// at for a call.
bool macrosDefined();

// The macro named by the `length` characters at `name`, or null. A quick
// test of the name's length and first character comes before the look-up:
// most lines of a program that has macros call none.
const std::shared_ptr<const BodyLines>* findMacro(const char* name, size_t length);

// Cuts `body`'s lines into pieces and enters it under its name. False when
// a macro of that name exists (the first stays).
bool defineMacro(std::shared_ptr<BodyLines> body);

// Splits the argument text `text` (the call line behind the macro's name,
// up to its end or a comment) at the commas outside strings and character
// constants, each argument without the white space around it, into
// `arguments` (its strings reused). No text: no argument. False when a
// string is not closed.
bool splitArguments(const char* text, std::vector<std::string>& arguments);

// The text of body line `index` of `macro` with each "\NAME" of a parameter
// and each "\N" (1 = the first parameter) outside strings, character
// constants and the comment replaced by its argument, into `out` (room for
// `room` bytes: the line and its terminating zero). Returns success,
// errNoSuchParameter (`detail` names it) or errExpandedLineTooLong.
ErrorCode substituteArguments(const BodyLines& macro, size_t index, const std::vector<std::string>& arguments,
                              char* out, size_t room, std::string& detail);
