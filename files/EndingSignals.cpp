#include "files/EndingSignals.h"

#include <pthread.h>

#include <array>
#include <atomic>
#include <cerrno>

namespace {

constexpr std::array<int, 3> Ending = {SIGINT, SIGTERM, SIGHUP};

std::atomic<void (*)()> cleanup{nullptr};
// The Holds alive, and the signal that came while they were (0 for none). Whoever exchanges the
// waiting signal out of `waiting` ends the process with it: the handler when it finds no Hold
// left after setting it, or the last Hold when it ends; so a signal that crosses the last Hold's
// end is taken by exactly one of them.
std::atomic<int> holders{0};
std::atomic<int> waiting{0};

static_assert(std::atomic<int>::is_always_lock_free &&
              std::atomic<void (*)()>::is_always_lock_free);

// Raised again under the default action, the signal ends the process with its own status once
// it is unblocked: when the handler returns, or when the last Hold gives back its thread's mask.
void End(int signal) {
    if (void (*const run)() = cleanup.load()) {
        run();
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
}

void EndOrWait(int signal) {
    // errno belongs to the code this handler interrupted.
    const int saved = errno;
    if (holders.load() == 0) {
        End(signal);
    } else {
        int none = 0;
        waiting.compare_exchange_strong(none, signal);
        if (holders.load() == 0) {
            if (const int taken = waiting.exchange(0); taken != 0) {
                End(taken);
            }
        }
    }
    errno = saved;
}

bool InstallHandler() {
    struct sigaction ours {};
    ours.sa_handler = EndOrWait;
    sigemptyset(&ours.sa_mask);
    for (const int signal : Ending) {
        sigaddset(&ours.sa_mask, signal);
    }
    for (const int signal : Ending) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
            current.sa_handler == SIG_DFL) {
            ::sigaction(signal, &ours, nullptr);
        }
    }
    return true;
}

void Install() {
    static const bool installed = InstallHandler();
    static_cast<void>(installed);
}

}  // namespace

void EndingSignals::SetCleanup(void (*run)()) {
    cleanup.store(run);
    Install();
}

// The holding thread also blocks the signals, so that a handler of the program's own, which
// this one does not replace, waits for the Hold too when the signal comes to this thread.
EndingSignals::Hold::Hold() : previous() {
    Install();
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signal : Ending) {
        sigaddset(&blocked, signal);
    }
    ::pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    holders.fetch_add(1);
}

EndingSignals::Hold::~Hold() {
    if (holders.fetch_sub(1) == 1) {
        if (const int taken = waiting.exchange(0); taken != 0) {
            End(taken);
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}
