/*
 * Creates files under a provisional name beside their target, then renames them into place or
 * unlinks them, and cleans up those still pending when a termination signal arrives. A fixed array
 * of slots, shared by the ordinary calls and the signal handler, holds the pending names.
 * createBeside takes a slot, and putInPlace, remove or forget gives it back. These four block the
 * signals around their work, so on the calling thread the handler finds each slot either before or
 * after a change.
 */
#include "tempfiles.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <pthread.h>
#include <unistd.h>

#include "outofmemory.h"

namespace {

const int handledSignals[] = {SIGTERM, SIGINT, SIGHUP};

// A name the handler may remove. `noted` is set once `name` is complete and
// cleared before it is changed, so that the handler never reads a name
// while it is written. No name longer than PATH_MAX can be created.
struct Slot {
    volatile std::sig_atomic_t noted = 0;
    // One byte more than the longest name note() accepts, for the terminating null.
    char name[PATH_MAX + 1];
};
Slot slots[TemporaryFiles::capacity];

void unlinkNoted() {
    for (Slot& slot : slots)
        if (slot.noted) unlink(slot.name);
}

extern "C" void removeNotedFiles(int signalNumber) {
    const int savedErrno = errno;
    unlinkNoted();
    // The signal's own ending: blocked while the handler runs, it takes
    // effect as the handler returns.
    std::signal(signalNumber, SIG_DFL);
    raise(signalNumber);
    errno = savedErrno;
}

sigset_t terminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : handledSignals) sigaddset(&set, s);
    return set;
}

// Takes the first free slot; false when the name is too long or all slots are taken. The caller
// holds the signals blocked.
bool note(const std::string& name) {
    if (name.size() > PATH_MAX) return false;
    for (Slot& slot : slots)
        if (!slot.noted) {
            std::memcpy(slot.name, name.c_str(), name.size() + 1);
            slot.noted = 1;
            return true;
        }
    return false;
}

}  // namespace

using SignalsBlocked = TemporaryFiles::SignalsBlocked;

// For target "a.SAF" in process 1234 the names tried are a.SAF.tmp1234, then a.SAF.tmp1234-1 up to
// a.SAF.tmp1234-99.
std::FILE* TemporaryFiles::createBeside(const std::string& target, std::string& temporaryName) {
    const std::string stem = target + ".tmp" + std::to_string(getpid());
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        temporaryName = attempt ? stem + "-" + std::to_string(attempt) : stem;
        const SignalsBlocked blocked;
        // O_EXCL makes open fail with EEXIST on a name already present, which leads to the next
        // attempt instead of overwriting that file.
        const int fd = open(temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return nullptr;
        }
        std::FILE* const created = fdopen(fd, "wb");
        if (created && note(temporaryName)) return created;
        // Kept now because the cleanup calls below can change errno. A file that was opened but
        // found no slot is reported as EMFILE.
        const int error = created ? EMFILE : errno;
        if (created) std::fclose(created);
        else close(fd);
        unlink(temporaryName.c_str());
        if (error == ENOMEM) OutOfMemory::raise();
        errno = error;
        return nullptr;
    }
    errno = EEXIST;
    return nullptr;
}

void TemporaryFiles::forget(const std::string& temporaryName) {
    const SignalsBlocked blocked;
    for (Slot& slot : slots)
        if (slot.noted && temporaryName == slot.name) {
            slot.noted = 0;
            return;
        }
}

void TemporaryFiles::remove(const std::string& temporaryName) {
    const SignalsBlocked blocked;
    unlink(temporaryName.c_str());
    forget(temporaryName);
}

bool TemporaryFiles::putInPlace(const std::string& temporaryName, const std::string& target) {
    const SignalsBlocked blocked;
    if (std::rename(temporaryName.c_str(), target.c_str()) != 0) return false;
    forget(temporaryName);
    return true;
}

void TemporaryFiles::removeAll() {
    unlinkNoted();
    // Cleared only after the unlinking, since unlinkNoted skips slots that are not noted.
    for (Slot& slot : slots) slot.noted = 0;
}

void TemporaryFiles::handleTerminationSignals() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (int s : handledSignals) {
        struct sigaction now;
        if (sigaction(s, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) continue;
        struct sigaction handler;
        std::memset(&handler, 0, sizeof handler);
        handler.sa_handler = removeNotedFiles;
        sigemptyset(&handler.sa_mask);
        // While one of them is handled, the others wait.
        handler.sa_mask = terminationSignals();
        sigaction(s, &handler, nullptr);
    }
}

TemporaryFiles::SignalsBlocked::SignalsBlocked() {
    const sigset_t set = terminationSignals();
    pthread_sigmask(SIG_BLOCK, &set, &previous);
}

// Restores the saved mask instead of unblocking, so these objects nest: when forget returns inside
// remove or putInPlace, the signals stay blocked until the outer object ends.
TemporaryFiles::SignalsBlocked::~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
