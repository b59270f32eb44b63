// What a file's job, a stream or a whole run came to, and the exit status
// that says it to the shell.
#pragma once

#include "platform/stops.h"

class outcome {
public:
    enum class kind {
        done,     // complete: headers fixed (with -n, headers a run would fix)
        nothing,  // complete, with nothing to fix: no header, or no MPEG-2 video
        failed,   // its message said
        stopped,  // a stop signal ended it, its message said
        lost,     // standard output did not take a line, its loss said
    };

    // Done: what a step that lets its job go on returns.
    outcome() = default;
    static outcome nothingtofix() { return outcome(kind::nothing, 0); }
    static outcome failure() { return outcome(kind::failed, 0); }
    static outcome stop(int signal) { return outcome(kind::stopped, signal); }
    static outcome outputlost() { return outcome(kind::lost, 0); }

    kind what() const { return k; }
    bool stopped() const { return k == kind::stopped; }
    bool lost() const { return k == kind::lost; }

    // True when it ended short of its end: failed, stopped or lost. Done
    // and nothing to fix are false: the step's job goes on, or is complete.
    explicit operator bool() const { return k != kind::done && k != kind::nothing; }

    // The stop signal that came before it was reached, 0 where none did: a
    // stop's own, or one that came while a job failed. The stop, and not
    // the failure, then ends the run (-k too) and keeps its tally unsaid.
    int signal() const { return stopsig; }

    // The same, with `signal` as the stop that came, where it failed (a
    // stop keeps its own); where it ended well, a stop that came after its
    // end is the run's, not its own.
    outcome withstop(int signal) const
    {
        outcome o = *this;
        if (*this && o.stopsig == 0)
            o.stopsig = signal;
        return o;
    }

private:
    outcome(kind k, int signal) : k(k), stopsig(signal) {}

    kind k = kind::done;
    int stopsig = 0;
};

// The exit status of an outcome: 0 when done or with nothing to fix, 1
// when it failed or standard output was lost, and for a stop 128 plus its
// signal's number, as a shell shows a process that the signal ended.
inline int exitstatus(const outcome& o)
{
    switch (o.what()) {
    case outcome::kind::done:
    case outcome::kind::nothing:
        return 0;
    case outcome::kind::stopped:
        return platform::stopstatus(o.signal());
    case outcome::kind::failed:
    case outcome::kind::lost:
        break;
    }
    return 1;
}
