// The choice that the tables at an input's start make for the PID `auto`,
// settled once for a file and a stream: the PIDs, nothing to patch, a bad
// sync byte, or a failure with its line.
#include <gtest/gtest.h>

#include "packets.h"
#include "tables/choice.h"

namespace {

using kind = pidchoice::kind;

// `b` with null packets after it up to `packets` packets in all.
bytes padded(bytes b, size_t packets)
{
    while (b.size() < packets * 188)
        add(b, {.pid = 0x1FFF});
    return b;
}

TEST(PidChoice, SettledFromTheTables)
{
    bytes two = programtables({{{0x02, 0x300}, {0x04, 0x301}}, {{0x01, 0x100}}});
    bytes badsync = padded(two, 5);
    badsync[188] = 0x46;
    bytes latebadsync = padded(two, 5);
    latebadsync[4 * 188] = 0x46;
    struct {
        const char* what;
        bytes data;
        kind settled;
        std::vector<int32_t> pids;
        std::string message;
    } cases[] = {
        {"video over two programs, ascending", padded(two, 5), kind::pids, {0x100, 0x300}, ""},
        {"a PID listed twice, once", programtables({{{0x02, 0x200}}, {{0x02, 0x200}}}), kind::pids,
         {0x200}, ""},
        {"no video", programtables({{{0x1B, 0x100}, {0x0F, 0x101}}}), kind::nothing, {}, ""},
        {"a PAT of no program", programtables({}), kind::nothing, {}, ""},
        {"empty", {}, kind::nothing, {}, ""},
        {"no PAT", padded({}, 10), kind::failed, {},
         "Error in x.ts: no program association table (PAT) in its first 16 MiB; give the PID to patch\n"},
        {"a part packet, no PAT", bytes(100, 0x47), kind::failed, {},
         "Error in x.ts: no program association table (PAT) in its first 16 MiB; give the PID to patch\n"},
        {"the second PMT missing", bytes(two.begin(), two.begin() + 2 * 188), kind::failed, {},
         "Error in x.ts: the PMT of program 2 (PID 0x1001) is not in its first 16 MiB; "
         "give the PIDs to patch\n"},
        {"the first PMT missing", padded({two.begin(), two.begin() + 188}, 3), kind::failed, {},
         "Error in x.ts: the PMT of program 1 (PID 0x1000) is not in its first 16 MiB; "
         "give the PIDs to patch\n"},
        {"a bad sync byte among the tables", badsync, kind::syncerror, {}, ""},
        {"a bad sync byte at the first byte", bytes(188, 0x00), kind::syncerror, {}, ""},
        {"a bad sync byte after the tables", latebadsync, kind::pids, {0x100, 0x300}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tablefeed feed;
        feed.feed(c.data.data(), static_cast<int32_t>(c.data.size()));
        pidchoice choice = choosepid(feed, "x.ts");
        EXPECT_EQ(choice.what, c.settled);
        EXPECT_EQ(choice.pids, c.pids);
        EXPECT_EQ(choice.message, c.message);
    }
}

}  // namespace
