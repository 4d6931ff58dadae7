// TemporaryFiles: the files a run writes under names of their own before
// they take their real names (the frame table, the frame data, the
// preview), and what becomes of them when the run is stopped by a signal.
//
// Each one is a new file beside its target, so that the rename that puts
// it in place stays in one file system. Its name is noted, when it is
// created, in a fixed table that the handler of SIGTERM, SIGINT and SIGHUP
// reads: the handler removes the files still noted, with nothing but
// unlink, and ends the process by the same signal, so that the caller sees
// the signal's status. A SIGKILL cannot be handled: it can leave these
// files behind (NAME.tmpPID), never a target that is cut short.
#pragma once

#include <csignal>
#include <cstdio>
#include <string>

class TemporaryFiles {
public:
    // Files noted at the same time; a run has at most three.
    static constexpr int capacity = 4;

    // Creates a new file beside target for writing: its name goes to
    // temporaryName and is noted. Null, with errno set, when none can be
    // created. Throws std::bad_alloc when memory runs out.
    static std::FILE* createBeside(const std::string& target, std::string& temporaryName);

    // The file is gone or has its real name: no longer noted.
    static void forget(const std::string& temporaryName);

    // Removes temporaryName and forgets it.
    static void remove(const std::string& temporaryName);

    // Puts temporaryName in place of target (rename) and forgets it; false,
    // with errno set and the file still noted, when the rename failed.
    static bool putInPlace(const std::string& temporaryName, const std::string& target);

    // Removes every file still noted, with nothing but unlink: for the
    // handler, and for a process that must end at once.
    static void removeAll();

    // Installs the handler of SIGTERM, SIGINT and SIGHUP, each unless it is
    // ignored (nohup, a background job). Once a process.
    static void handleTerminationSignals();

    // Blocks the three signals on the calling thread for the life of the
    // object: a thread started meanwhile never takes them, so the handler
    // runs on the main thread only, and never while that is between
    // creating a file and noting it.
    class SignalsBlocked {
    public:
        SignalsBlocked();
        ~SignalsBlocked();
        SignalsBlocked(const SignalsBlocked&) = delete;
        SignalsBlocked& operator=(const SignalsBlocked&) = delete;

    private:
        sigset_t previous;
    };
};
