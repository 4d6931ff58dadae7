/*
 * Writes a reader's fault into the note the line context points to; both short forms pass through
 * noteFaultValue, which replaces the whole note, so a later fault overwrites an earlier one.
 */
#include "line/faultnote.h"

#include "line/linecontext.h"

ErrorCode noteFault(const LineContext& context, ErrorCode code, FaultKind kind, const char* where) {
    return noteFaultValue(context, code, kind, where, 0, 0, 0);
}

void noteExpressionFault(const LineContext& context, FaultKind kind, const char* where) {
    // success only fills the parameter; the returned code is dropped.
    noteFaultValue(context, success, kind, where, 0, 0, 0);
}

ErrorCode noteFaultValue(const LineContext& context, ErrorCode code, FaultKind kind, const char* where, int32_t value,
                         int32_t lowest, int32_t highest) {
    // Only the explanation reads notes; without it the context has none.
    if (context.faultNote == nullptr) return code;
    *context.faultNote = FaultNote{true, kind, where, value, lowest, highest};
    return code;
}
