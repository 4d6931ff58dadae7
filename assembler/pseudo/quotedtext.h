// QUOTEDTEXT: text between double quotes, as every reader of a line takes
// it: the strings of "dc.b" and the file names of "include" and "incbin",
// for their handlers and for the explanation alike.
//
// The character after the opening quote always belongs to the text, even
// when it is a double quote: a text cannot be empty ("" opens a text that
// begins with a double quote, and three in a row are a string of one double
// quote). In a string a backslash is dropped and the character after it is
// taken as it is; a file name has no escape.
#pragma once

#include <cstdint>

enum QuotedForm : uint8_t { quotedString, quotedFileName };

struct QuotedEnd {
    const char* at;  // behind the closing quote; on the line's terminating zero when it has none
    bool closed;     // false: the line ends inside the text
};

// Reads the text whose opening quote stands at `quote` up to its closing
// quote, handing each of its characters to `take` in turn.
template <class Take>
QuotedEnd readQuoted(const char* quote, QuotedForm form, Take take) {
    const char* p = quote + 1;
    do {
        if (form == quotedString && *p == '\\') ++p;
        if (*p == '\0') return {p, false};
        take(*p++);
    } while (*p != '"');
    return {p + 1, true};
}

// The same without the characters: where the text ends.
inline QuotedEnd skipQuoted(const char* quote, QuotedForm form) {
    return readQuoted(quote, form, [](char) {});
}
