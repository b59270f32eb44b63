// What a run comes to: the exit status of each outcome, a stop carried
// through a failure, and the tally's count of each.
#include <gtest/gtest.h>

#include "outcome.h"
#include "tally.h"

namespace {

// Each outcome's exit status, whether it ends its job short, the stop it
// carries, and the tally's count it goes to. A stop that came while a job
// failed is carried, and leaves the failure's status (the failure came
// first); the first stop wins over a later one; one that came after a job
// ended well is not the job's.
TEST(Outcome, ExitStatusStopAndTally)
{
    enum counted { fixed, nothing, failed };
    struct {
        const char* what;
        outcome o;
        int status;
        bool endsshort;
        int signal;
        counted tally;
    } cases[] = {
        {"done", outcome{}, 0, false, 0, fixed},
        {"nothing to fix", outcome::nothingtofix(), 0, false, 0, nothing},
        {"failed", outcome::failure(), 1, true, 0, failed},
        {"output lost", outcome::outputlost(), 1, true, 0, failed},
        {"SIGHUP", outcome::stop(1), 129, true, 1, failed},
        {"SIGINT", outcome::stop(2), 130, true, 2, failed},
        {"SIGTERM", outcome::stop(15), 143, true, 15, failed},
        {"failed, SIGINT after", outcome::failure().withstop(2), 1, true, 2, failed},
        {"lost, SIGTERM after", outcome::outputlost().withstop(15), 1, true, 15, failed},
        {"SIGINT, SIGTERM after", outcome::stop(2).withstop(15), 130, true, 2, failed},
        {"done, SIGINT after", outcome{}.withstop(2), 0, false, 0, fixed},
        {"nothing, SIGINT after", outcome::nothingtofix().withstop(2), 0, false, 0, nothing},
        {"failed, no stop", outcome::failure().withstop(0), 1, true, 0, failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(exitstatus(c.o), c.status);
        EXPECT_EQ(static_cast<bool>(c.o), c.endsshort);
        EXPECT_EQ(c.o.signal(), c.signal);
        runtally t;
        t.add(c.o);
        EXPECT_EQ(t.fixed, c.tally == fixed ? 1u : 0u);
        EXPECT_EQ(t.nothing, c.tally == nothing ? 1u : 0u);
        EXPECT_EQ(t.failed, c.tally == failed ? 1u : 0u);
    }
}

}  // namespace
