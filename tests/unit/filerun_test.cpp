// The file run through file operations that fail where a test wants: a read
// error part way, and an output whose close reports a full disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>

#include "closingio.h"
#include "damage.h"
#include "files.h"
#include "packets.h"
#include "refscan.h"
#include "run.h"
#include "scan/scan.h"

namespace fs = std::filesystem;

namespace {

// The platform's file operations, with a log of what was called and a fault
// put in where asked.
class faultyio : public closingio {
public:
    int failread = -1;           // which read fails (0 is the first)
    int failwrite = -1;          // which write fails
    int writes = 0;              // writes so far
    bool failclose = false;      // closing the output fails
    bool emulateshare = false;   // the output can share the input's extents
    int64_t shared = 0;          // bytes shared
    int64_t written = 0;         // bytes written
    bool failrewind = false;     // moving the input back to its start fails
    int failstamp = -1;          // which stamp of an open file fails (0 is the first)
    int failstampname = -1;      // which stamp by name fails
    bool failduplicate = false;  // the input's second handle cannot be had
    bool faillockclose = false;  // closing the handle that holds the lock fails
    bool keepsopenfiles = false; // an open file cannot be deleted, as on Windows
    bool failfilesize = false;   // the input's size cannot be had
    int failrename = 0;          // the rename fails with this errno
    int failgiveowner = 0;       // giving the copy the input's owner fails with this errno
    int failsetmode = 0;         // giving the copy the input's mode fails with this errno
    int faillinktarget = 0;      // following the input's links fails with this errno
    int failwritable = 0;        // the open that tells a file may be written fails so
    int writersat = 0;           // which ask for other writers (1 is the first) finds one
    int failwriters = 0;         // the ask for other writers fails with this errno
    int writersasked = 0;        // asks so far
    bool inplace = false;        // the run patches in place (set by runwith)
    std::vector<std::string> log;  // what was called, a run of the same once
    int64_t readbytes = 0;       // bytes read
    const bytes* want = nullptr; // where set, what the writes must make, in order
    bool ahead = false;          // a write went past the bytes read so far
    bool wrong = false;          // a write differed from `want` at its place

    platform::error readfull(platform::file& f, uint8_t* buf, int32_t n, int32_t& got) override
    {
        note("read");
        if (reads++ == failread)
            return {EIO};
        platform::error e = fileio::readfull(f, buf, n, got);
        readbytes += got;
        return e;
    }
    platform::error rewind(platform::file& f) override
    {
        note("rewind");
        if (failrewind)
            return {ESPIPE};
        return fileio::rewind(f);
    }
    platform::error writeall(platform::file& f, const uint8_t* buf, int32_t n) override
    {
        if (written + n > readbytes)
            ahead = true;
        if (want && (written + n > static_cast<int64_t>(want->size()) ||
                     !std::equal(buf, buf + n, want->begin() + written)))
            wrong = true;
        note("write");
        written += n;
        if (writes++ == failwrite) {
            // Part of it goes through first, as on a failing disk.
            (void)fileio::writeall(f, buf, n / 2);
            return {EIO};
        }
        return fileio::writeall(f, buf, n);
    }
    platform::error writeat(platform::file& f, const uint8_t* buf, int32_t n, int64_t offset) override
    {
        note("write");
        written += n;
        if (writes++ == failwrite)
            return {EIO};
        return fileio::writeat(f, buf, n, offset);
    }
    // The bytes before a copy's first patch, copied from the input.
    platform::error copyrange(const platform::file& in, platform::file& out, int64_t offset,
                              int64_t length) override
    {
        note("copy");
        written += length;
        return fileio::copyrange(in, out, offset, length);
    }
    // Sharing, where asked for, as a copy of the input's bytes (those of
    // in.ts, read by name on every system): what a file system that shares
    // extents gives.
    bool canshare(const platform::file&, platform::file&) override { return emulateshare; }
    platform::error sharerange(const platform::file&, platform::file& out, int64_t offset,
                               int64_t length) override
    {
        note("share");
        EXPECT_EQ(offset % platform::sharealign, 0);
        EXPECT_EQ(length % platform::sharealign, 0);
        shared += length;
        bytes b(static_cast<size_t>(length));
        std::ifstream in("in.ts", std::ios::binary);
        in.seekg(offset);
        in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(length));
        EXPECT_EQ(in.gcount(), length);
        return fileio::writeat(out, b.data(), static_cast<int32_t>(length), offset);
    }
    platform::error stamp(const platform::file& f, platform::filestamp& s) override
    {
        if (stamps++ == failstamp)
            return {EIO};
        return fileio::stamp(f, s);
    }
    platform::error stampname(const std::string& name, platform::filestamp& s) override
    {
        if (stampnames++ == failstampname)
            return {EIO};
        return fileio::stampname(name, s);
    }
    platform::error filesize(const platform::file& f, int64_t& size) override
    {
        if (failfilesize) {
            size = int64_t{1} << 30;  // what a failed call left there is no size
            return {EIO};
        }
        return fileio::filesize(f, size);
    }
    bool deletesopenfiles() override { return !keepsopenfiles && fileio::deletesopenfiles(); }
    platform::error duplicate(const platform::file& f, platform::file& copy) override
    {
        if (failduplicate)
            return {EMFILE};
        platform::error e = closingio::duplicate(f, copy);
        lockhandle = copy.handle;
        return e;
    }
    platform::error close(platform::file& f) override
    {
        log.push_back(f.handle == outhandle     ? "close output"
                      : f.handle == lockhandle  ? "close lock"
                      : f.handle == probehandle ? "close write test"
                                                : "close input");
        if (f.handle == outhandle && failclose) {
            closingio::close(f);
            return {ENOSPC};
        }
        if (f.handle == lockhandle && faillockclose) {
            closingio::close(f);
            return {EIO};
        }
        return closingio::close(f);
    }
    platform::error closedurable(platform::file& f) override
    {
        log.push_back("sync and close output");
        if (failclose) {
            closingio::close(f);
            return {ENOSPC};
        }
        return closingio::closedurable(f);
    }
    platform::error createwrite(const std::string& name, platform::file& f) override
    {
        log.push_back("create " + name);
        platform::error e = closingio::createwrite(name, f);
        outhandle = f.handle;
        return e;
    }
    platform::error giveowner(platform::file& f, const platform::fileowner& o) override
    {
        log.push_back("give owner");
        if (failgiveowner)
            return {failgiveowner};
        return closingio::giveowner(f, o);
    }
    platform::error setmode(platform::file& f, platform::filemode mode) override
    {
        log.push_back("set mode");
        if (failsetmode)
            return {failsetmode};
        return closingio::setmode(f, mode);
    }
    platform::error linktarget(const std::string& name, std::string& target) override
    {
        if (faillinktarget)
            return {faillinktarget};
        return closingio::linktarget(name, target);
    }
    // With -i the output; else the open that tells the input may be
    // written, closed at once.
    platform::error openinplace(const std::string& name, platform::file& f) override
    {
        log.push_back("open for writing");
        if (failwritable)
            return {failwritable};
        platform::error e = closingio::openinplace(name, f);
        (inplace ? outhandle : probehandle) = f.handle;
        return e;
    }
    platform::error otherwriters(const platform::file& f, const std::string& name, bool& writing) override
    {
        log.push_back("ask for writers");
        writing = false;
        if (failwriters)
            return {failwriters};
        if (++writersasked == writersat) {
            writing = true;
            return {};
        }
        return closingio::otherwriters(f, name, writing);
    }
    platform::error removefile(const std::string& name) override
    {
        log.push_back("delete " + name);
        return fileio::removefile(name);
    }
    platform::error renamefile(const std::string& from, const std::string& to) override
    {
        log.push_back("rename " + from + " " + to);
        if (failrename)
            return {failrename};
        return fileio::renamefile(from, to);
    }

private:
    void note(const std::string& what)
    {
        if (log.empty() || log.back() != what)
            log.push_back(what);
    }

    int reads = 0;
    int stamps = 0;
    int stampnames = 0;
    intptr_t outhandle = -1;
    intptr_t lockhandle = -1;  // the second handle, which holds the input's lock
    intptr_t probehandle = -1; // the handle that tells the input may be written
};

void writefile(const fs::path& p, const bytes& b)
{
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                             static_cast<std::streamsize>(b.size()));
}

struct outcome {
    int status;
    std::string out, err;
};

// What a run, its standard output and error captured apart, prints where its
// lines `out` end in a failure with `code` (0: none): standard output ends
// the message's line, and standard error has the message whole, with the
// system's text for `code`.
std::string apartout(const std::string& out, int code)
{
    return code ? out + "\n" : out;
}
std::string aparterr(const std::string& out, int code)
{
    if (code == 0)
        return "";
    size_t from = out.rfind('\n');
    std::string message = from == std::string::npos ? out : out.substr(from + 1);
    return message + ": " + std::strerror(code) + "\n";
}

class FileRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("filerun." + std::to_string(getpid()));
        fs::create_directories(dir);
        old = fs::current_path();
        fs::current_path(dir);
    }
    void TearDown() override
    {
        fs::current_path(old);
        fs::remove_all(dir);
    }
    outcome runwith(fileio& io, bool savemode, const std::string& pattern = "in.ts",
                    bool autopid = false, bool inplace = false)
    {
        options o;
        o.how = inplace ? mode::inplace : savemode ? mode::keep : mode::replace;
        o.names = {pattern};
        o.pids = {0x100};
        o.autopid = autopid;
        if (auto* faulty = dynamic_cast<faultyio*>(&io))
            faulty->inplace = inplace;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int status = run(o, settings, io);
        std::string out = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        return {status, out, err};
    }
    fs::path dir, old;
    runsettings settings;  // of the next run
};

// Two chunks and a bit: one header in each chunk.
bytes twochunks()
{
    bytes b;
    b.reserve(2 * chunksize);
    packetspec video{.payload = seqheader(1920, 1088)};
    packetspec other{.pid = 0x101};
    bytes v = packet(video), o = packet(other);
    for (int32_t i = 0; i < chunksize / packetsize + 10; i++) {
        const bytes& p = i % (chunksize / packetsize) == 0 ? v : o;
        b.insert(b.end(), p.begin(), p.end());
    }
    return b;
}

// An output that holds the first chunk of twochunks() `input`, patched, and
// nothing more.
testing::AssertionResult firstchunkonly(const bytes& output, const bytes& input)
{
    if (output.size() != static_cast<size_t>(chunksize))
        return testing::AssertionFailure() << "size " << output.size();
    if (output[10] != 0x38 || !std::equal(output.begin() + 11, output.end(), input.begin() + 11))
        return testing::AssertionFailure() << "other bytes";
    return testing::AssertionSuccess();
}

// The copy replaces the input in one rename, nothing deleted before it. The
// lock ends last where an open file can be replaced (POSIX); where it
// cannot (Windows, or the fake's say), after the copy is closed and before
// the rename.
TEST_F(FileRun, CompleteRunReplacesOnlyAfterTheCopyIsOnDisk)
{
    const bytes input = twochunks();
    struct row {
        bool keepsopenfiles;
        std::vector<std::string> end;
    } rows[] = {
        {false, {"close input", "sync and close output", "ask for writers", "ask for writers",
                 "rename in.ts.out in.ts", "close lock"}},
        {true, {"close input", "sync and close output", "ask for writers", "ask for writers", "close lock",
                "rename in.ts.out in.ts"}},
    };
    for (const row& w : rows) {
        SCOPED_TRACE(w.keepsopenfiles);
        if (!w.keepsopenfiles && !platform::deletesopenfiles())
            continue;
        writefile("in.ts", input);
        bytes want = input;
        want[10] = 0x38;
        want[chunksize + 10] = 0x38;
        faultyio io;
        io.keepsopenfiles = w.keepsopenfiles;
        io.want = &want;
        outcome r = runwith(io, false);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "in.ts: fixed 2 sequence headers in 4 packets\n");
        EXPECT_EQ(r.err, "");
        // Every byte written is the byte read there, patched, in order, and
        // the output never runs ahead of the input; then the end in this
        // order.
        EXPECT_FALSE(io.ahead);
        EXPECT_FALSE(io.wrong);
        EXPECT_EQ(io.written, static_cast<int64_t>(input.size()));
        EXPECT_EQ(io.readbytes, static_cast<int64_t>(input.size()));
        ASSERT_GT(io.log.size(), w.end.size());
        std::vector<std::string> end(io.log.end() - static_cast<long>(w.end.size()), io.log.end());
        EXPECT_EQ(end, w.end);
        EXPECT_EQ(std::count(io.log.begin(), io.log.end(), "delete in.ts"), 0);
        bytes output = readfile("in.ts").value_or(bytes{});
        ASSERT_EQ(output.size(), input.size());
        EXPECT_EQ(output[10], 0x38);
        EXPECT_EQ(output[chunksize + 10], 0x38);
        EXPECT_FALSE(fs::exists("in.ts.out"));
    }
}

// Shared with the input with the patches written over it, or written from
// the buffer, in pieces of any size: the same bytes and counts, also when a
// chunk has more patches than the share path lists at a time.
TEST_F(FileRun, EveryWritePathAndPieceSizeGivesTheSameBytes)
{
    bytes input = twochunks();
    // 2100 headers in the first chunk, the last ones around the packet ends.
    constexpr int manypackets = 1400;
    bytes many = packet({.payload = concat({seqheader(1920, 1088), bytes(172, 0xAA), {0, 0, 1, 0xB3, 0x78}})});
    bytes rest = packet({.payload = {0x04, 0x40}});
    for (int i = 0; i < manypackets; i++)
        std::copy((i % 2 ? rest : many).begin(), (i % 2 ? rest : many).end(), input.begin() + 188 * (1 + i));
    writefile("in.ts", input);

    // What the plain search gives, chunk by chunk.
    const patched want = reference(input, 0x100, chunksize);
    const bytes& expect = want.data;
    ASSERT_GT(want.fixed, 1024);
    const std::string summary = "in.ts: fixed " + std::to_string(want.fixed) + " sequence headers in " +
                                std::to_string(want.packets) + " packets\n";
    struct {
        bool share;
        int32_t piece;
    } ways[] = {{false, piecesize}, {true, piecesize}, {false, 188 * 50 + 7}, {true, 4099}, {true, (3 << 20) + 1}};
    for (const auto& w : ways) {
        SCOPED_TRACE(std::to_string(w.share) + " " + std::to_string(w.piece));
        faultyio io;
        io.emulateshare = w.share;
        settings.piecebytes = w.piece;
        outcome r = runwith(io, true);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, summary);
        bytes output = readfile("in.ts.out").value_or(bytes{});
        ASSERT_EQ(output.size(), input.size());
        EXPECT_TRUE(output == expect);
        EXPECT_EQ(readfile("in.ts"), input);
        // Shared: all but a few blocks around the chunk ends.
        if (w.share) {
            EXPECT_GT(io.shared, static_cast<int64_t>(input.size()) - 4 * platform::sharealign);
        }
    }
}

// Shared, each block with a patch is written whole over the shared range,
// once, however the pieces cut the blocks: patches on a block boundary, the
// byte before and after it, two in one block, more patched blocks than are
// kept at a time, and patches in the last part-block, which is written.
TEST_F(FileRun, SharedOutputWritesEachPatchedBlockWholeAndOnce)
{
    constexpr int32_t packets = 3000;
    constexpr int64_t block = platform::sharealign;
    const int64_t size = int64_t{packets} * 188;
    const std::vector<int64_t> patches = blockedges(block, size, block);
    bytes input = patchedat(patches, packets);
    writefile("in.ts", input);
    const patched want = reference(input);
    const bytes& expect = want.data;
    ASSERT_EQ(input.size(), static_cast<size_t>(size));
    ASSERT_EQ(want.fixed, static_cast<long long>(patches.size()));
    const std::string summary = "in.ts: fixed " + std::to_string(patches.size()) + " sequence headers in " +
                                std::to_string(want.packets) + " packets\n";
    // The whole blocks below the last boundary that hold a patch, and the
    // bytes past it.
    const int64_t lastboundary = size / block * block;
    std::set<int64_t> blocks;
    for (int64_t p : patches)
        if (p < lastboundary)
            blocks.insert(p / block);
    ASSERT_GT(blocks.size(), 100u);
    ASSERT_GT(patches.back(), lastboundary);
    for (int32_t piece : {piecesize, 4096, 4099, 188 * 50 + 7, 1 << 20}) {
        SCOPED_TRACE(piece);
        faultyio io;
        io.emulateshare = true;
        settings.piecebytes = piece;
        outcome r = runwith(io, true);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, summary);
        EXPECT_TRUE(readfile("in.ts.out") == expect);
        EXPECT_EQ(io.shared, lastboundary);
        EXPECT_EQ(io.written, static_cast<int64_t>(blocks.size()) * block + size - lastboundary);
    }
}

// A read error in the second chunk: the input as it was; the copy that
// was to replace it removed, one kept with -s holding the first chunk.
TEST_F(FileRun, ReadErrorInTheSecondChunk)
{
    bytes input = twochunks();
    for (bool savemode : {false, true}) {
        SCOPED_TRACE(savemode);
        fs::remove("in.ts.out");
        writefile("in.ts", input);
        faultyio io;
        io.failread = (chunksize + piecesize - 1) / piecesize;  // the second chunk's first piece
        outcome r = runwith(io, savemode);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "Error reading from file \"in.ts\"\n");
        EXPECT_EQ(r.err, "Error reading from file \"in.ts\": Input/output error\n");
        EXPECT_EQ(readfile("in.ts"), input);
        if (savemode)
            EXPECT_TRUE(firstchunkonly(readfile("in.ts.out").value_or(bytes{}), input));
        else
            EXPECT_FALSE(fs::exists("in.ts.out"));
    }
}

// The copy's close reporting a full disk: the input as it was; the copy
// that was to replace it removed, then the lock ends.
TEST_F(FileRun, CloseReportingAFullDiskKeepsTheInput)
{
    bytes input;
    add(input, {.payload = seqheader(1920, 1088)});
    for (bool savemode : {false, true}) {
        fs::remove("in.ts.out");
        writefile("in.ts", input);
        faultyio io;
        io.failclose = true;
        outcome r = runwith(io, savemode);
        EXPECT_EQ(r.status, 1) << savemode;
        EXPECT_EQ(r.out, "Error writing to file \"in.ts.out\"\n") << savemode;
        EXPECT_EQ(r.err, "Error writing to file \"in.ts.out\": No space left on device\n") << savemode;
        EXPECT_EQ(readfile("in.ts"), input) << savemode;
        EXPECT_EQ(fs::exists("in.ts.out"), savemode);
        // The lock ends after the failure.
        std::vector<std::string> end{"close output"};
        if (!savemode)
            end = {"sync and close output", "delete in.ts.out"};
        end.push_back("close lock");
        ASSERT_GE(io.log.size(), end.size());
        EXPECT_EQ(std::vector<std::string>(io.log.end() - static_cast<long>(end.size()), io.log.end()), end)
            << savemode;
    }
}

// The calls that check the input and hold its lock, failing: at the open
// the file is not started; after the copy the input is kept and the copy
// removed; the lock's close after the rename fails the run with the
// replacement done. Where an open file cannot be deleted the lock ends
// before the delete, which its failing then keeps from happening, and the
// copy is removed.
TEST_F(FileRun, StampAndLockFailures)
{
    bytes input;
    add(input, {.payload = seqheader(1920, 1088)});
    bytes patched = input;
    patched[10] = 0x38;
    const std::string summary = "in.ts: fixed 1 sequence headers in 2 packets\n";
    const std::string opening = "Error opening file \"in.ts\" for reading";
    const std::string changed = "Error in in.ts: the file changed while it was read\n";
    const std::string reading = "Error reading from file \"in.ts\"";
    struct row {
        const char* what;
        bool inplace = false;
        int failstamp = -1, failstampname = -1;
        bool failduplicate = false, faillockclose = false, keepsopenfiles = false;
        bool deletesopen = false;  // for systems that delete open files only
        std::string out;
        int code = 0;  // the error on standard error; 0 for none
        bytes after;   // in.ts
        bytes copy;    // in.ts.out; empty for none
    };
    const row rows[] = {
        {.what = "the input's stamp at its open", .failstamp = 0, .out = opening, .code = EIO,
         .after = input},
        {.what = "its name's stamp at its open", .failstampname = 0, .out = opening, .code = EIO,
         .after = input},
        {.what = "its second handle", .failduplicate = true, .out = opening, .code = EMFILE,
         .after = input},
        {.what = "the input's stamp after the copy", .failstamp = 1, .out = changed, .after = input},
        {.what = "its name's stamp after the copy", .failstampname = 1, .out = changed,
         .after = input},
        {.what = "the input's stamp before the delete", .failstamp = 2, .out = summary + changed,
         .after = input},
        {.what = "its name's stamp before the delete", .failstampname = 2, .out = summary + changed,
         .after = input},
        {.what = "the lock's close after the rename", .faillockclose = true, .deletesopen = true,
         .out = summary + reading, .code = EIO, .after = patched},
        {.what = "the lock's close before the rename", .faillockclose = true,
         .keepsopenfiles = true, .out = summary + reading, .code = EIO, .after = input},
        {.what = "in place: the output's stamp", .inplace = true, .failstamp = 1,
         .out = "Error opening file \"in.ts\" for writing", .code = EIO, .after = input},
        {.what = "in place: the input's stamp after the scan", .inplace = true, .failstamp = 2,
         .out = changed, .after = input},
        {.what = "in place: its name's stamp after the scan", .inplace = true, .failstampname = 1,
         .out = changed, .after = input},
        {.what = "in place: the lock's close", .inplace = true, .faillockclose = true,
         .out = summary + reading, .code = EIO, .after = patched},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.deletesopen && !platform::deletesopenfiles())
            continue;
        fs::remove("in.ts.out");
        writefile("in.ts", input);
        faultyio io;
        io.failstamp = r.failstamp;
        io.failstampname = r.failstampname;
        io.failduplicate = r.failduplicate;
        io.faillockclose = r.faillockclose;
        io.keepsopenfiles = r.keepsopenfiles;
        outcome o = runwith(io, false, "in.ts", false, r.inplace);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, apartout(r.out, r.code));
        EXPECT_EQ(o.err, aparterr(r.out, r.code));
        EXPECT_EQ(readfile("in.ts"), r.after);
        EXPECT_EQ(fs::exists("in.ts.out"), !r.copy.empty());
        if (!r.copy.empty()) {
            EXPECT_EQ(readfile("in.ts.out"), r.copy);
        }
    }
}

// The steps before a copy is made, failing: the input's links followed, the
// open that tells it may be written, the copy given the input's owner and
// then its mode. Where the copy is to replace the input, each leaves the
// input as it was and no copy; with -s the links and the write are not
// asked, and a copy that cannot take the owner is made all the same.
TEST_F(FileRun, StepsBeforeTheCopyFailing)
{
    bytes input;
    add(input, {.payload = seqheader(1920, 1088)});
    bytes patched = input;
    patched[10] = 0x38;
    const std::string summary = "in.ts: fixed 1 sequence headers in 2 packets\n";
    struct row {
        const char* what;
        bool savemode;
        int faillinktarget = 0, failwritable = 0, failgiveowner = 0, failsetmode = 0;
        std::string out;
        int code = 0;  // the error on standard error; 0 for none
    };
    const row rows[] = {
        {.what = "links", .savemode = false, .faillinktarget = ELOOP,
         .out = "Error opening file \"in.ts\" for reading", .code = ELOOP},
        {.what = "the write test", .savemode = false, .failwritable = EACCES,
         .out = "Error opening file \"in.ts\" for writing", .code = EACCES},
        {.what = "the owner", .savemode = false, .failgiveowner = EPERM,
         .out = "Error giving file \"in.ts.out\" the owner and group of \"in.ts\"", .code = EPERM},
        {.what = "the mode", .savemode = false, .failsetmode = EIO,
         .out = "Error opening file \"in.ts.out\" for writing", .code = EIO},
        {.what = "-s: links", .savemode = true, .faillinktarget = ELOOP, .out = summary},
        {.what = "-s: the write test", .savemode = true, .failwritable = EACCES, .out = summary},
        {.what = "-s: the owner", .savemode = true, .failgiveowner = EPERM, .out = summary},
        {.what = "-s: the mode", .savemode = true, .failsetmode = EIO,
         .out = "Error opening file \"in.ts.out\" for writing", .code = EIO},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fs::remove("in.ts.out");
        writefile("in.ts", input);
        faultyio io;
        io.faillinktarget = r.faillinktarget;
        io.failwritable = r.failwritable;
        io.failgiveowner = r.failgiveowner;
        io.failsetmode = r.failsetmode;
        outcome o = runwith(io, r.savemode);
        EXPECT_EQ(o.status, r.code ? 1 : 0);
        EXPECT_EQ(o.out, apartout(r.out, r.code));
        EXPECT_EQ(o.err, aparterr(r.out, r.code));
        EXPECT_EQ(readfile("in.ts"), input);
        EXPECT_EQ(fs::exists("in.ts.out"), r.code == 0);
        if (r.code == 0) {
            EXPECT_EQ(readfile("in.ts.out"), patched);
        }
        // Nothing read where the checks before the pass fail; a copy that
        // replaces the input is made at its first patch, once read.
        bool beforepass = r.code && (r.savemode || r.faillinktarget || r.failwritable);
        EXPECT_EQ(std::count(io.log.begin(), io.log.end(), "read"), beforepass ? 0 : 1);
    }
}

// Another program has the input open for writing when the run asks: where
// the copy would begin, at the first patch (read, no copy), once the copy is on the device (the copy
// removed, no summary), or just before the rename (after the summary; the
// copy removed). A failed ask is said as the input's open. -s never asks.
// None of the run's own handles writes the input when it asks: the write
// test is closed, and the copy is another file.
TEST_F(FileRun, OtherWritersRefuseTheReplacement)
{
    bytes input;
    add(input, {.payload = seqheader(1920, 1088)});
    bytes patched = input;
    patched[10] = 0x38;
    const std::string summary = "in.ts: fixed 1 sequence headers in 2 packets\n";
    const std::string writers = "Error in in.ts: another program has the file open for writing; run it "
                                "again once that program has closed it\n";
    struct row {
        const char* what;
        bool savemode;
        int writersat, failwriters;
        std::string out, err;
        int reads;  // the input's reads
        int asks;   // the asks for writers
    };
    const row rows[] = {
        {"before the copy", false, 1, 0, writers, "", 1, 1},
        {"once the copy is made", false, 2, 0, writers, "", 1, 2},
        {"before the rename", false, 3, 0, summary + writers, "", 1, 3},
        {"none", false, 0, 0, summary, "", 1, 3},
        {"the ask failing", false, 0, EIO, "Error opening file \"in.ts\" for reading\n",
         "Error opening file \"in.ts\" for reading: " + std::string(std::strerror(EIO)) + "\n", 1, 1},
        {"-s", true, 1, EIO, summary, "", 1, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        writefile("in.ts", input);
        fs::remove("in.ts.out");
        faultyio io;
        io.writersat = r.writersat;
        io.failwriters = r.failwriters;
        outcome o = runwith(io, r.savemode);
        bool refused = r.out != summary;
        EXPECT_EQ(o.status, refused ? 1 : 0);
        EXPECT_EQ(o.out, r.out);
        EXPECT_EQ(o.err, r.err);
        EXPECT_EQ(readfile("in.ts"), r.savemode || refused ? input : patched);
        EXPECT_EQ(fs::exists("in.ts.out"), r.savemode);
        EXPECT_EQ(std::count(io.log.begin(), io.log.end(), "read"), r.reads);
        EXPECT_EQ(std::count(io.log.begin(), io.log.end(), "ask for writers"), r.asks);
        // The write test closed before the first ask; the copy on the device
        // before the later ones.
        auto first = std::find(io.log.begin(), io.log.end(), "ask for writers");
        if (first != io.log.end()) {
            EXPECT_NE(std::find(io.log.begin(), first, "close write test"), first);
            auto second = std::find(first + 1, io.log.end(), "ask for writers");
            if (second != io.log.end()) {
                EXPECT_NE(std::find(first, second, "sync and close output"), second);
            }
        }
    }
}

// The rename that puts the copy in place of the input failing: the input is
// as it was and the complete copy beside it, wherever the lock ends.
TEST_F(FileRun, RenameFailingLeavesTheInputAndTheCopy)
{
    bytes input;
    add(input, {.payload = seqheader(1920, 1088)});
    bytes patched = input;
    patched[10] = 0x38;
    for (bool keepsopenfiles : {false, true}) {
        SCOPED_TRACE(keepsopenfiles);
        writefile("in.ts", input);
        faultyio io;
        io.keepsopenfiles = keepsopenfiles;
        io.failrename = EPERM;
        outcome r = runwith(io, false);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "in.ts: fixed 1 sequence headers in 2 packets\n"
                         "Error renaming file in.ts.out\n");
        EXPECT_EQ(r.err, "Error renaming file in.ts.out: " + std::string(std::strerror(EPERM)) + "\n");
        EXPECT_EQ(readfile("in.ts"), input);
        EXPECT_EQ(readfile("in.ts.out"), patched);
        EXPECT_EQ(std::count(io.log.begin(), io.log.end(), "delete in.ts"), 0);
        bool lockfirst = keepsopenfiles || !platform::deletesopenfiles();
        EXPECT_EQ(io.log.back(), lockfirst ? "rename in.ts.out in.ts" : "close lock");
        fs::remove("in.ts.out");
    }
}

// On a console, an input whose size cannot be had is run all the same; its
// progress line shows no total, and so starts at 100 %.
TEST_F(FileRun, ProgressWithoutTheSize)
{
    bytes input;
    add(input, {.payload = seqheader(1920, 1088)});
    for (bool failing : {false, true}) {
        SCOPED_TRACE(failing);
        writefile("in.ts", input);
        faultyio io;
        io.failfilesize = failing;
        settings.console = true;
        outcome r = runwith(io, false);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "in.ts: fixed 1 sequence headers in 2 packets\n");
        std::string first = r.err.substr(0, r.err.find(" MB"));
        std::string figures = failing ? " 100% 0.0 of 0.0" : "   0% 0.0 of 0.0";
        ASSERT_GE(first.size(), figures.size()) << r.err;
        EXPECT_EQ(first.substr(first.size() - figures.size()), figures) << r.err;
        EXPECT_EQ(readfile("in.ts").value_or(bytes{})[10], 0x38);
    }
}

TEST_F(FileRun, FirstReadFailing)
{
    bytes input;
    add(input, {});
    writefile("in.ts", input);
    faultyio io;
    io.failread = 0;
    outcome r = runwith(io, true);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Error reading from file \"in.ts\"\n");
    EXPECT_EQ(r.err, "Error reading from file \"in.ts\": Input/output error\n");
    EXPECT_FALSE(fs::exists("in.ts.out"));  // it would hold no byte
}

// The PID `auto`: the tables are read from the open input, which is then
// moved back to its start and scanned whole with the PID they give.
TEST_F(FileRun, AutoReadsTheTablesThenTheWholeFile)
{
    bytes input = programtables({{{0x02, 0x1E1}}});
    for (int i = 0; i < 3; i++) {
        add(input, {.pid = 0x1E1, .payload = seqheader(1920, 1088)});
        add(input, {.pid = 0x100, .payload = seqheader(1920, 1088)});
    }
    writefile("in.ts", input);
    faultyio io;
    outcome r = runwith(io, false, "in.ts", true);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "in.ts: fixed 3 sequence headers in 4 packets\n");
    EXPECT_EQ(r.err, "");
    // The tables, then the test that the input may be written, then the
    // pass, whose first patch begins the copy: the ask for other writers,
    // the copy given its owner before its mode; the ask again once the copy
    // is on the device, and before the rename.
    std::vector<std::string> calls{"read",        "rewind",      "open for writing", "close write test",
                                   "read",        "ask for writers", "create in.ts.out", "give owner",
                                   "set mode",    "write",       "close input", "sync and close output",
                                   "ask for writers", "ask for writers", "rename in.ts.out in.ts"};
    // The lock ends last, or where an open file cannot be replaced first.
    calls.insert(platform::deletesopenfiles() ? calls.end() : calls.end() - 1, "close lock");
    EXPECT_EQ(io.log, calls);
    bytes output = readfile("in.ts").value_or(bytes{});
    ASSERT_EQ(output.size(), input.size());
    for (size_t at = 2 * 188 + 10; at < input.size(); at += 2 * 188) {
        EXPECT_EQ(output[at], 0x38) << at;
        EXPECT_EQ(output[at + 188], 0x40) << at;
    }
}

// A read of the tables or the move back failing: the read error, and no
// output made.
TEST_F(FileRun, AutoWithAReadOrRewindFailing)
{
    bytes input = programtables({{{0x02, 0x100}}});
    add(input, {.payload = seqheader(1920, 1088)});
    for (bool rewinding : {false, true}) {
        writefile("in.ts", input);
        faultyio io;
        io.failread = rewinding ? -1 : 0;
        io.failrewind = rewinding;
        outcome r = runwith(io, false, "in.ts", true);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "Error reading from file \"in.ts\"\n");
        EXPECT_EQ(r.err, "Error reading from file \"in.ts\": " + std::string(std::strerror(rewinding ? ESPIPE : EIO))
                             + "\n");
        EXPECT_EQ(readfile("in.ts"), input);
        EXPECT_FALSE(fs::exists("in.ts.out"));
        // The tables are read before the lock is taken.
        std::vector<std::string> calls{"read"};
        if (rewinding)
            calls.push_back("rewind");
        calls.push_back("close input");
        EXPECT_EQ(io.log, calls);
    }
}

// With auto, a file whose tables list no MPEG-1/2 video, and an empty one,
// are only read, in every mode: no lock's second handle, no copy, no open
// for writing, no write; the input is closed and checked.
TEST_F(FileRun, AutoWithNothingToPatchOnlyReads)
{
    bytes h264 = programtables({{{0x1B, 0x100}}});
    add(h264, {.payload = seqheader(1920, 1088)});
    for (const bytes& input : {h264, bytes{}}) {
        for (int mode = 0; mode < 3; mode++) {
            SCOPED_TRACE(testing::Message() << input.size() << " bytes, mode " << mode);
            writefile("in.ts", input);
            faultyio io;
            outcome r = runwith(io, mode == 1, "in.ts", true, mode == 2);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, "in.ts: holds no MPEG-2 video; left as it is\n");
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(io.log, (std::vector<std::string>{"read", "close input"}));
            EXPECT_EQ(readfile("in.ts"), input);
            EXPECT_FALSE(fs::exists("in.ts.out"));
        }
    }
}

// A file's job that fails closes every file it opened on its way out, the
// input, its lock and the output, whether a copy stays or not; only the
// failure is said.
TEST_F(FileRun, FailuresCloseEveryFile)
{
    bytes input = programtables({{{0x02, 0x100}}});
    for (int i = 0; i < 3; i++)
        add(input, {.payload = seqheader(1920, 1088)});
    struct row {
        const char* what;
        bool autopid, inplace;
        int failread, failwrite;
        const char* out;
    };
    const row rows[] = {
        {"the copy's first read", false, false, 0, -1, "Error reading from file \"in.ts\""},
        {"the copy's second read", false, false, 1, -1, "Error reading from file \"in.ts\""},
        {"the copy's write", false, false, -1, 0, "Error writing to file \"in.ts.out\""},
        {"the tables' read", true, false, 0, -1, "Error reading from file \"in.ts\""},
        {"the first pass in place", false, true, 1, -1, "Error reading from file \"in.ts\""},
        {"a patch in place", false, true, -1, 1, "Error writing to file \"in.ts\""},
    };
    settings.piecebytes = 2 * packetsize;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        writefile("in.ts", input);
        faultyio io;
        io.failread = r.failread;
        io.failwrite = r.failwrite;
        outcome o = runwith(io, false, "in.ts", r.autopid, r.inplace);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, std::string(r.out) + "\n");
        EXPECT_EQ(io.leftopen(), 0u);
        fs::remove("in.ts.out");
    }
}

// A write that fails part way through the second chunk: the output is cut
// back to the first chunk, patched, whatever the system (Windows too).
TEST_F(FileRun, WriteErrorCutsTheChunkBack)
{
    bytes input = twochunks();
    writefile("in.ts", input);
    int last;  // the last write is the second chunk's
    {
        faultyio all;
        ASSERT_EQ(runwith(all, true).status, 0);
        last = all.writes - 1;
    }
    // Kept with -s, the copy holds the first chunk; one that was to replace
    // the input goes.
    for (bool savemode : {false, true}) {
        SCOPED_TRACE(savemode);
        fs::remove("in.ts.out");
        faultyio io;
        io.failwrite = last;
        outcome r = runwith(io, savemode);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "Error writing to file \"in.ts.out\"\n");
        EXPECT_EQ(r.err, "Error writing to file \"in.ts.out\": Input/output error\n");
        EXPECT_EQ(readfile("in.ts"), input);
        if (savemode)
            EXPECT_TRUE(firstchunkonly(readfile("in.ts.out").value_or(bytes{}), input));
        else
            EXPECT_FALSE(fs::exists("in.ts.out"));
    }
}

/*-*************************************
*  In place
***************************************/

// twochunks() with its first `k` patches made (one in each chunk).
bytes twochunkspatched(size_t k)
{
    static const bytes whole = twochunks();
    bytes b = whole;
    for (size_t i = 0; i < k; i++)
        b[i * chunksize + 10] = 0x38;
    return b;
}

// The whole file scanned first with nothing written; then its patches
// written from the list; or, where the list cannot hold them all, the file
// read once more from its start and patched as it goes. The same bytes and
// counts either way; nothing written to a file with nothing to patch.
TEST_F(FileRun, InPlaceListsOrReadsTwice)
{
    const std::vector<std::string> listed = {"open for writing", "read", "write",
                                             "sync and close output", "close input", "close lock"};
    const std::vector<std::string> twice = {"open for writing", "read", "rewind", "read", "write",
                                            "read", "write", "sync and close output",
                                            "close input", "close lock"};
    struct row {
        int32_t bound;
        int32_t piece;
        std::vector<std::string> calls;
    };
    const row rows[] = {
        {2, piecesize, listed},
        {0, 188 * 3000 + 5, twice},
    };
    const std::string done = "in.ts: fixed 2 sequence headers in 4 packets\n";
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.bound << " " << r.piece);
        writefile("in.ts", twochunkspatched(0));
        faultyio io;
        settings.patchbound = r.bound;
        settings.piecebytes = r.piece;
        outcome o = runwith(io, false, "in.ts", false, true);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.out, done);
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(io.log, r.calls);
        EXPECT_TRUE(readfile("in.ts") == twochunkspatched(2));
        EXPECT_FALSE(fs::exists("in.ts.out"));

        faultyio again;
        o = runwith(again, false, "in.ts", false, true);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.out, "in.ts: fixed 0 sequence headers in 4 packets\n");
        EXPECT_EQ(again.log, (std::vector<std::string>{"open for writing", "read", "close output",
                                                       "close input", "close lock"}));
        EXPECT_TRUE(readfile("in.ts") == twochunkspatched(2));
    }
}

// A write, the sync, or a read of the second pass failing: the message
// names the file itself, and it holds exactly the patches made before.
TEST_F(FileRun, InPlaceFailuresKeepThePatchesBefore)
{
    const int firstpass = chunksize / piecesize + 1;  // reads: the whole file once
    struct row {
        const char* what;
        int32_t bound;
        int failwrite, failread;
        bool failclose;
        std::string out;
        int code;
        size_t made;
    };
    const std::string writing = "Error writing to file \"in.ts\"";
    const std::string reading = "Error reading from file \"in.ts\"";
    const row rows[] = {
        {"the first patch's write", 1 << 16, 0, -1, false, writing, EIO, 0},
        {"the second patch's write, second pass", 1, 1, -1, false, writing, EIO, 1},
        {"the sync", 1 << 16, -1, -1, true, writing, ENOSPC, 2},
        {"the second chunk's read, second pass", 1, -1, firstpass + chunksize / piecesize, false,
         reading, EIO, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        writefile("in.ts", twochunkspatched(0));
        faultyio io;
        settings.patchbound = r.bound;
        io.failwrite = r.failwrite;
        io.failread = r.failread;
        io.failclose = r.failclose;
        outcome o = runwith(io, false, "in.ts", false, true);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, apartout(r.out, r.code));
        EXPECT_EQ(o.err, aparterr(r.out, r.code));
        EXPECT_TRUE(readfile("in.ts") == twochunkspatched(r.made));
        EXPECT_FALSE(fs::exists("in.ts.out"));
    }
}

}  // namespace

/*-*************************************
*  -d: damaged files
***************************************/

namespace {

// A file dense with patches at block boundaries, damaged: 57 bytes lost, a
// burst of bad packets, noise put in with a stray sync byte, a zero tail.
bytes damagedinput()
{
    constexpr int32_t packets = 3000;
    bytes b = patchedat(blockedges(platform::sharealign, int64_t{packets} * 188, platform::sharealign), packets);
    for (size_t i = 0; i < 9; i++)
        b[188 * 1200 + i * 188] = 0x00;
    bytes noise(7000, 0x5A);
    noise[3000] = 0x47;
    b.insert(b.begin() + 188 * 2000 + 1, noise.begin(), noise.end());
    b.erase(b.begin() + 188 * 400 + 50, b.begin() + 188 * 400 + 107);
    b.insert(b.end(), 20000, 0x00);
    return b;
}

std::string damagedlines(const damagedpatched& w, const char* line = "in.ts: fixed %lld sequence headers in %lld packets\n")
{
    char out[256];
    std::snprintf(out, sizeof out, line, w.fixed, w.packets);
    return out;
}

std::string damagewarning(const damagedpatched& w)
{
    char err[256];
    std::snprintf(err, sizeof err,
                  "warning: in.ts: %lld damaged stretches (%lld bytes) copied as they were; the first at offset "
                  "0x%llx (%lld)\n",
                  w.stretches, w.damagedbytes, static_cast<unsigned long long>(w.first), w.first);
    return err;
}

}  // namespace

// -d in every mode, the copy shared or written, in pieces of any size:
// each whole stretch patched as alone, the damaged ones as they were, each
// patched block written whole once where shared, the writes in order and
// never ahead of the reads; -i's list too short for the patches reads
// twice, the same.
TEST_F(FileRun, DamagedFileInEveryModeAndPieces)
{
    const bytes input = damagedinput();
    const damagedpatched want = damagereference(input, {0x100});
    ASSERT_EQ(want.stretches, 4);
    ASSERT_GT(want.fixed, 100);
    settings.damaged = true;
    for (int32_t piece : {piecesize, 4096, 4099, 188 * 50 + 7, 1 << 20, 999})
        for (int m = 0; m < 4; m++) {
            bool share = m == 1;
            bool inplace = m >= 2;
            SCOPED_TRACE(testing::Message() << "pieces of " << piece << ", mode " << m);
            writefile("in.ts", input);
            fs::remove("in.ts.out");
            faultyio io;
            io.emulateshare = share;
            if (!inplace)
                io.want = &want.data;
            settings.piecebytes = piece;
            settings.patchbound = m == 3 ? 7 : 1 << 16;
            outcome r = runwith(io, m < 2, "in.ts", false, inplace);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, damagedlines(want));
            EXPECT_EQ(r.err, damagewarning(want));
            EXPECT_TRUE(readfile(inplace ? "in.ts" : "in.ts.out") == want.data);
            EXPECT_FALSE(io.ahead);
            EXPECT_FALSE(io.wrong);
            if (share) {
                EXPECT_GT(io.shared, static_cast<int64_t>(input.size()) / 2);
            }
        }
}

// A read error inside a damaged stretch: the copy kept with -s holds the
// bytes before the stretch, patched; the default mode's is removed; -i
// writes nothing.
TEST_F(FileRun, ReadErrorInsideADamagedStretch)
{
    bytes input = damagedinput();
    const damagedpatched want = damagereference(input, {0x100});
    settings.damaged = true;
    settings.piecebytes = 4096;
    // The read of the zero tail's last piece.
    const int tailread = static_cast<int>((input.size() - 1) / 4096);
    for (int m = 0; m < 3; m++) {
        SCOPED_TRACE(m);
        writefile("in.ts", input);
        fs::remove("in.ts.out");
        faultyio io;
        io.failread = tailread;
        outcome r = runwith(io, m == 0, "in.ts", false, m == 2);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "Error reading from file \"in.ts\"\n");
        EXPECT_TRUE(readfile("in.ts") == input);
        if (m == 0) {
            // Up to the zero tail's stretch, whole and patched.
            const size_t tail = input.size() - 20000 + 188 * 0;
            std::optional<bytes> kept = readfile("in.ts.out");
            ASSERT_TRUE(kept);
            EXPECT_LE(kept->size(), tail);
            EXPECT_GT(kept->size(), tail - 188);
            EXPECT_TRUE(std::equal(kept->begin(), kept->end(), want.data.begin()));
        } else {
            EXPECT_FALSE(fs::exists("in.ts.out"));
        }
    }
}
