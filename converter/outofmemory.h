// OutOfMemory: running out of memory told as std::bad_alloc even when the
// memory is so short that the exception itself could not be had.
//
// While a run is guarded, a reserve of memory is held; the first time an
// allocation fails (operator new, or a library call that says ENOMEM and
// comes here through raise), the reserve is given back and std::bad_alloc
// thrown, so that the exception, and the messages and closing of files
// that follow it, find room. Should memory run out once more with no
// reserve left, the last resort given to guard ends the process.
#pragma once

class OutOfMemory {
public:
    // Takes the reserve and installs the handler of operator new. False,
    // with nothing changed, when not even the reserve can be had: the run
    // cannot begin.
    static bool guard(void (*lastResort)());

    // Gives the reserve back and puts the earlier handler back.
    static void unguard();

    // Out of memory: the reserve is given back and std::bad_alloc thrown.
    [[noreturn]] static void raise();
};
