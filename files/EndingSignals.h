#pragma once

#include <signal.h>

// The signals that end a run on request: SIGINT (Ctrl+C), SIGTERM (a cancelled cluster job) and
// SIGHUP (a closed terminal). Each one still at its default action when this is first used is
// taken by a handler that runs the cleanup set here, then ends the process with the signal's own
// status, as the default action would. A program that ignores one (SIGINT in a background job,
// SIGHUP under nohup) or handles one itself goes on doing so.
class EndingSignals {
  public:
    // What the handler runs before the process ends: async-signal-safe calls only, and memory
    // that is already there. Set once, before the first write that needs it.
    static void SetCleanup(void (*cleanup)());

    // While a Hold lives in any thread, an ending signal waits: it takes effect when the last
    // Hold ends, so that what the holders write is never cut short.
    class Hold {
      public:
        Hold();
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

      private:
        sigset_t previous;
    };
};
