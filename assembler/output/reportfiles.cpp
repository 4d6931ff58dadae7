/*
 * Formats the listing, the labels file and the symbol file. Listing lines go to the run's open
 * listing file and take their address from its current PC, so they must be called while PC still
 * stands where the line belongs. The symbol reports instead walk the symbol table in order,
 * handing a callback the file and a filter through an untyped context pointer.
 */
#include "output/reportfiles.h"

#include "core/runstate.h"
#include "symbols/symboltable.h"

namespace {

// Going through 32 bits keeps a negative PC from widening to 16 hex digits where long has 64 bits.
unsigned long listedAddress() { return static_cast<unsigned long>(static_cast<uint32_t>(run.PC)); }

struct SymbolFileSection {
    FILE* file;
    bool equNames;  // the equ names, else the labels
};

void writeSymbolLine(const SymbolView& node, void* context) {
    const SymbolFileSection& section = *static_cast<SymbolFileSection*>(context);
    if (node.isEqu != section.equNames) return;
    unsigned long value = static_cast<uint32_t>(node.value);
    // An equ keeps all 32 bits; a label is split, so $018000 becomes 01:8000 and bits above 23 are
    // dropped.
    if (node.isEqu)
        std::fprintf(section.file, "%08lx %s\n", value, node.name);
    else
        std::fprintf(section.file, "%02lx:%04lx %s\n", (value >> 16) & 0xFF, value & 0xFFFF, node.name);
}

struct LabelsFileSelection {
    FILE* file;
    bool publicOnly;
};

void writeLabelLine(const SymbolView& node, void* context) {
    const LabelsFileSelection& selection = *static_cast<LabelsFileSelection*>(context);
    if (selection.publicOnly && !node.isPublic) return;
    std::fprintf(selection.file, "%s equ $%lx\n", node.name, static_cast<unsigned long>(static_cast<uint32_t>(node.value)));
}

}  // namespace

void listInstruction(const char* line, const uint8_t* codeBytes, int16_t codeLength, bool encoded) {
    std::fprintf(run.listingFilePtr, "%6.6lx ", listedAddress());
    if (encoded) {
        for (int i = 0; i < 4; ++i) {
            // Unused positions are padded, so the mark stays in column 16 for six-digit addresses.
            if (i < codeLength) std::fprintf(run.listingFilePtr, "%2.2x", codeBytes[i]);
            else std::fputs("  ", run.listingFilePtr);
        }
    } else {
        std::fputs("        ", run.listingFilePtr);
    }
    std::fputc(run.listingMark, run.listingFilePtr);
    // No line end is added, so the text must bring its own.
    std::fputs(line, run.listingFilePtr);
}

void listPlainLine(const char* line, bool labelled) {
    if (labelled) std::fprintf(run.listingFilePtr, "%6.6lx         ", listedAddress());
    else std::fputs("               ", run.listingFilePtr);
    std::fputc(run.listingMark, run.listingFilePtr);
    std::fputs(line, run.listingFilePtr);
}

void listPseudoOperation(const char* line) {
    std::fputs("               ", run.listingFilePtr);
    std::fputc(run.listingMark, run.listingFilePtr);
    std::fputs(line, run.listingFilePtr);
}

void listSkippedLine(const char* line) {
    std::fputs("skipped        ", run.listingFilePtr);
    std::fputc(run.listingMark, run.listingFilePtr);
    std::fputs(line, run.listingFilePtr);
}

void listConstantData(const uint8_t* data, int32_t count) {
    for (int32_t row = 0; row < count; row += 40) {
        std::fprintf(run.listingFilePtr, "%6.6lx ", listedAddress());
        // A count of 100 gives rows ending at 40, 80 and 100; zero gives none.
        int32_t end = count - row > 40 ? row + 40 : count;
        for (int32_t i = row; i < end; ++i) std::fprintf(run.listingFilePtr, "%2.2x", data[i]);
        std::fputc('\n', run.listingFilePtr);
    }
}

void writeLabels(FILE* file, const SymbolTable& symbols, bool publicOnly) {
    LabelsFileSelection selection{file, publicOnly};
    symbols.forEachInOrder(writeLabelLine, &selection);
}

void writeSymbols(FILE* file, const SymbolTable& symbols) {
    // Two walks of the same table, one per section, each skipping the other's names.
    SymbolFileSection labels{file, false}, definitions{file, true};
    std::fputs("[labels]\n", file);
    symbols.forEachInOrder(writeSymbolLine, &labels);
    std::fputs("[definitions]\n", file);
    symbols.forEachInOrder(writeSymbolLine, &definitions);
}
