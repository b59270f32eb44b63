// Reading an open file's program tables through a small buffer: reads of at
// most the buffer's size in whole packets, stopping once the tables are
// read, at 16 MiB, or at the end of the file.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <unistd.h>

#include "files.h"
#include "packets.h"
#include "tables/feed.h"

namespace fs = std::filesystem;

namespace {

// Reads of 701 packets.
constexpr int32_t piece = 701 * 188;

// The platform's reads, each asked size logged, and one failing on demand.
class readlog : public fileio {
public:
    std::vector<int32_t> asked;
    int failread = -1;  // which read fails (0 is the first)

    platform::error readfull(platform::file& f, uint8_t* buf, int32_t n, int32_t& got) override
    {
        asked.push_back(n);
        if (static_cast<int>(asked.size()) - 1 == failread)
            return {EIO};
        return fileio::readfull(f, buf, n, got);
    }
};

// `packets` null packets with the tables of one program (MPEG-2 video on
// PID 0x1E1) at packet `at`; none when `at` is -1.
bytes nulls(int32_t packets, int32_t at)
{
    bytes b;
    b.reserve(static_cast<size_t>(packets) * 188);
    bytes null = packet({.pid = 0x1FFF});
    bytes tables = programtables({{{0x02, 0x1E1}}});
    for (int32_t i = 0; i < packets; i++) {
        if (i == at)
            b.insert(b.end(), tables.begin(), tables.end());
        else if (i != at + 1 || at < 0)
            b.insert(b.end(), null.begin(), null.end());
    }
    return b;
}

class Tables : public ::testing::Test {
protected:
    void SetUp() override
    {
        name = (fs::temp_directory_path() / ("tables." + std::to_string(getpid()))).string();
    }
    void TearDown() override { fs::remove(name); }

    struct result {
        platform::error e;
        std::vector<int32_t> pids;
        std::vector<int32_t> asked;
        bytes next;  // the bytes a read after it gets
    };
    result read(const bytes& data, int32_t size, int failread = -1)
    {
        std::ofstream(name, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        readlog io;
        io.failread = failread;
        platform::file f;
        platform::filemode mode;
        result r;
        EXPECT_FALSE(io.openread(name, f, mode));
        buffer.assign(static_cast<size_t>(size), 0);
        tablefeed feed;
        r.e = readtables(io, f, buffer.data(), size, feed);
        r.pids = feed.tables.videopids();
        r.asked = io.asked;
        r.next.resize(188);
        int32_t got = 0;
        EXPECT_FALSE(platform::readfull(f, r.next.data(), 188, got));
        r.next.resize(static_cast<size_t>(got));
        EXPECT_FALSE(platform::close(f));
        return r;
    }

    std::string name;
    bytes buffer;
};

TEST_F(Tables, ReadsStopWhereTheTablesEnd)
{
    const int32_t last = tablescanlength / 188;  // packets within the limit
    struct {
        const char* what;
        bytes data;
        int32_t size;
        std::vector<int32_t> pids;
        int32_t reads;      // how many, all but the last of `size` rounded down to packets
        int64_t asked;      // the bytes asked for in all: never past the window
    } cases[] = {
        {"tables first", fixture("p1088.ts"), piece, {0x100}, 1, piece},
        {"two programs", fixture("twoprog.ts"), 1000, {0x100, 0x200}, 1, 940},
        {"smaller than a piece", nulls(10, 3), piece, {0x1E1}, 1, piece},
        {"one packet a read", nulls(10, 3), 188, {0x1E1}, 5, 5 * 188},
        {"tables in the second piece", nulls(1000, 701), piece, {0x1E1}, 2, 2 * piece},
        {"tables end at 16 MiB", nulls(last + 10, last - 2), piece, {0x1E1}, (last + 700) / 701,
         tablescanlength},
        {"tables past 16 MiB", nulls(last + 10, last - 1), piece, {}, (last + 700) / 701,
         tablescanlength},
        {"no tables", nulls(last + 10, -1), piece, {}, (last + 700) / 701, tablescanlength},
        {"empty", {}, piece, {}, 1, piece},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        result r = read(c.data, c.size);
        EXPECT_FALSE(r.e);
        EXPECT_EQ(r.pids, c.pids);
        ASSERT_EQ(static_cast<int32_t>(r.asked.size()), c.reads);
        for (size_t i = 0; i + 1 < r.asked.size(); i++)
            EXPECT_EQ(r.asked[i], c.size / 188 * 188) << i;
        // The last read asks for whole packets, no more than the others,
        // and stops at the window.
        EXPECT_EQ(r.asked.back() % 188, 0);
        EXPECT_LE(r.asked.back(), c.size / 188 * 188);
        int64_t read = std::accumulate(r.asked.begin(), r.asked.end(), int64_t{0});
        EXPECT_EQ(read, c.asked);
        EXPECT_LE(read, tablescanlength);
        // The input stands after the bytes read.
        bytes rest(c.data.begin() + std::min<int64_t>(read, static_cast<int64_t>(c.data.size())),
                   c.data.end());
        rest.resize(std::min<size_t>(rest.size(), 188));
        EXPECT_EQ(r.next, rest);
    }
}

TEST_F(Tables, ReadErrorIsReturned)
{
    for (int failread : {0, 1}) {
        result r = read(nulls(1000, 800), piece, failread);
        EXPECT_EQ(r.e.code, EIO) << failread;
        EXPECT_EQ(static_cast<int>(r.asked.size()), failread + 1);
    }
}

// The feed's bound, in one place for every reader of tables: it takes
// whole packets up to `tablescanlength` bytes, however they come, and
// nothing once the tables are read, so that a pass that goes on with the
// feed that chose its PIDs reads no table again.
TEST(TableFeed, TakesUpToTheBoundAndNothingOnceDone)
{
    const int32_t last = tablescanlength / 188;
    struct {
        const char* what;
        bytes data;
        std::vector<int32_t> pieces;  // the packets fed at a time, the last as many times as needed
        int32_t fed;
        std::vector<int32_t> pids;
    } cases[] = {
        {"tables at the start, a packet at a time", nulls(10, 0), {1}, 2 * 188, {0x1E1}},
        {"tables in the middle of a piece", nulls(10, 3), {4, 10}, 10 * 188, {0x1E1}},
        {"at the bound", nulls(last + 10, last - 2), {701}, tablescanlength, {0x1E1}},
        {"past the bound", nulls(last + 10, last - 1), {701}, tablescanlength, {}},
        {"past the bound, in one piece", nulls(last + 10, last - 1), {last + 10}, tablescanlength, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tablefeed feed;
        const int32_t packets = static_cast<int32_t>(c.data.size() / 188);
        for (int32_t at = 0, i = 0; at < packets; i++) {
            int32_t n = std::min(c.pieces[std::min<size_t>(i, c.pieces.size() - 1)], packets - at);
            feed.feed(c.data.data() + at * 188, n * 188);
            at += n;
        }
        EXPECT_EQ(feed.fed, c.fed);
        EXPECT_EQ(feed.wanted(), 0);
        EXPECT_EQ(feed.tables.videopids(), c.pids);
        // More of the stream, other tables in it, changes nothing.
        bytes more = programtables({{{0x02, 0x300}}});
        feed.feed(more.data(), static_cast<int32_t>(more.size()));
        EXPECT_EQ(feed.fed, c.fed);
        EXPECT_EQ(feed.tables.videopids(), c.pids);
    }
}

}  // namespace
