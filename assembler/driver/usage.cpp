/*
 * Answers a command line that asks about the program itself instead of naming a source to
 * assemble. The first argument is compared with three fixed words; on a match the text goes to
 * standard output and the result 1 tells the caller that the request is answered. Nothing is
 * flushed here, so a lost line shows only when the caller flushes and checks the stream.
 */
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "driver/usage.h"

namespace {

// Adjacent literals join into one string, so each line needs its own \n.
const char* const usageText =
    "Usage: quelm SOURCE [OPTION]...\n"
    "       quelm --help | -h | --version\n"
    "\n"
    "Assembles the 65816 source file SOURCE (with the files it names in include\n"
    "and incbin) in two passes into a SNES LoROM image. NAME is SOURCE up to the\n"
    "first \".\" of its file-name part. By default writes NAME.smc: a 512-byte\n"
    "copier header, the assembled bytes and zero bytes to the end of the last\n"
    "32 KB bank.\n"
    "\n"
    "Options are bare words after SOURCE, in any order and any letter case:\n"
    "  object    write NAME.obj, the assembled bytes only, instead of NAME.smc\n"
    "  list      write the listing NAME.lis\n"
    "  labels    write NAME.lab, every symbol as an equ line\n"
    "  pubs      the same, with the public symbols only\n"
    "  sym       write NAME.sym, a symbol file for debuggers (WLA format)\n"
    "  deps      write NAME.d, a make rule naming every file that was read\n"
    "  sfc       also write NAME.sfc, the image to load in an emulator or onto a\n"
    "            flash cart: no copier header, the internal header's checksum\n"
    "            filled in; only after a build without any error\n"
    "  explain   also write every error and warning to standard error as\n"
    "            FILE:LINE:COLUMN: error: TEXT, with the source line and a caret\n"
    "  dbg       also write NAME.dbg, the debug file with every line's bytes and\n"
    "            the symbols, which debuggers load beside the ROM to show and step\n"
    "            through the source; only after a build without any error\n"
    "\n"
    "Include and incbin names are opened as written, relative to the working\n"
    "folder, else relative to the folder of the file that names them. No output\n"
    "file replaces a file that was read.\n"
    "\n"
    "Exit status: 0 when the source assembled without any error and the object\n"
    "file (and with sfc the sfc file) was written completely, 1 otherwise.\n";

}  // namespace

// A const at namespace scope is local to its file by default; the extern declaration in usage.h is
// what lets other files link to it.
const char quelmVersion[] = "1";

// The argument must be a terminated string, not null, since strcmp reads it at once. Matching is
// exact: "--HELP" gives 0, although option words take any letter case.
int16_t answerInformationRequest(const char* argument) {
    if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
        // With fputs a percent sign in the text would print as it stands.
        std::fputs(usageText, stdout);
        return 1;
    }
    if (std::strcmp(argument, "--version") == 0) {
        std::printf("quelm %s\n", quelmVersion);
        return 1;
    }
    return 0;
}
