// libFuzzer target over the program table reader (src/tables/tables.h): arbitrary
// bytes as the start of a stream, fed to the reader as the tool feeds it.
//
// Input: one byte for the sizes of the pieces fed (0: the whole stream at
// once; else that many packets, at most 16, the last piece as it falls),
// one byte of flags, then the data. Flag 1: before the reading, the CRC_32
// of each section that lies whole in a packet where sections start is made
// right, so that the fuzzer's changes to section lengths, table bodies and
// descriptor loops reach the code past the CRC check. Flag 2: the data, a
// 4-byte header put before each of its 188-byte packets (the packet's last
// four bytes), is fed as M2TS, 192-byte packets, too, and must say what the
// 188-byte packets say. Flag 4: -d's reading past damage (`readpastdamage`)
// as well, fed at once and in pieces of any length that cut packets
// anywhere: it says the same either way, never a bad sync byte, and over
// data without damage (support/damage.h's walk finds none) what the plain
// reading says.
//
// Checked: each piece lies in a buffer of exactly its length, so that a read
// past it is caught; the reader fed in pieces says what it says fed the
// stream at once (done, a bad sync byte, the video PIDs and the PIDs listed
// as other streams, at the same packet); the PIDs are ascending, each once,
// 13-bit; once done, more of the stream changes nothing.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "damage.h"
#include "packets.h"
#include "tables/tables.h"
#include "scan/scan.h"

namespace {

void require(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "tables_fuzz: %s\n", what);
        std::abort();
    }
}

// Makes right the CRC_32 of each section that lies whole in the payload of
// a packet where sections start, from pointer_field on, back to back.
void fixcrcs(std::vector<uint8_t>& data)
{
    for (size_t s = 0; s + packetsize <= data.size(); s += packetsize) {
        uint8_t* p = &data[s];
        if (p[0] != syncbyte || (p[pidhighbyte] & unitstartmask) == 0)
            continue;
        size_t start = payloadonlystart;
        if ((p[afcbyte] & afcmask) != afcpayloadonly) {
            if ((p[afcbyte] & afcpayloadonly) == 0 || p[aflengthbyte] > maxpayloadaflength)
                continue;
            start = afpayloadstart + p[aflengthbyte];
        }
        size_t at = start + 1 + p[start];
        while (at + 3 <= packetsize && p[at] != 0xFF) {
            size_t length = 3 + (((p[at + 1] & 0x0F) << 8) | p[at + 2]);
            if (at + length > packetsize)
                break;
            if (length >= 12) {
                uint32_t crc = crc32mpeg(p + at, length - 4);
                for (size_t i = 0; i < 4; i++)
                    p[at + length - 4 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
            }
            at += length;
        }
    }
}

// What a reader says.
struct said {
    bool done;
    bool syncerror;
    std::vector<int32_t> video;
    std::vector<int32_t> other;
    std::vector<tablereader::missingpmt> missing;
    int32_t at;  // the bytes fed when it was done; -1: not done

    bool operator==(const said&) const = default;
};

said of(const tablereader& t, int32_t at)
{
    said s{t.done(), t.syncerror(), t.videopids(), t.otherpids(), t.missingpmts(), t.done() ? at : -1};
    for (int pid : s.other)
        require(t.listedother(pid) != std::binary_search(s.video.begin(), s.video.end(), pid),
                "listed as another stream, and also as video");
    require(t.patread() || s.missing.empty(), "PMTs missing before the PAT");
    require(t.syncerror() || t.done() == (t.patread() && s.missing.empty()),
            "done is not the PAT and every PMT it names");
    for (size_t i = 0; i < s.missing.size(); i++) {
        const tablereader::missingpmt& m = s.missing[i];
        require(m.program > 0 && m.program <= 0xFFFF && m.pid >= 0 && m.pid <= maxpid,
                "a missing PMT out of range");
        require(i == 0 || s.missing[i - 1].program < m.program
                    || (s.missing[i - 1].program == m.program && s.missing[i - 1].pid < m.pid),
                "missing PMTs not by program_number, once each");
    }
    return s;
}

// Feeds data[0, n) to `t` in pieces of `piece` bytes (0: at once), each in
// a buffer of its exact length, until it is done; what it then says.
said feedpieces(tablereader& t, const uint8_t* data, int32_t n, int32_t piece, bool pastdamage = false)
{
    if (pastdamage)
        t.readpastdamage();
    int32_t fed = 0;
    while (fed < n && !t.done()) {
        int32_t len = piece == 0 || n - fed < piece ? n - fed : piece;
        std::unique_ptr<uint8_t[]> b(new uint8_t[static_cast<size_t>(len)]);
        std::memcpy(b.get(), data + fed, static_cast<size_t>(len));
        bool done = t.feed(b.get(), len);
        fed += len;
        require(done == t.done(), "feed's result is not done()");
    }
    return of(t, fed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    constexpr size_t head = 2;
    if (size < head || size - head > (1u << 20))
        return 0;
    const int32_t piece = (input[0] % 17) * packetsize;
    std::vector<uint8_t> data(input + head, input + size);
    if (input[1] & 1)
        fixcrcs(data);
    const int32_t n = static_cast<int32_t>(data.size());

    tablereader whole;
    said once = feedpieces(whole, data.data(), n, 0);
    if (input[1] & 2) {
        std::vector<uint8_t> file;
        for (int32_t at = 0; at < n; at += packetsize) {
            int32_t end = std::min(at + packetsize, n);
            for (int32_t i = 0; i < 4; i++)
                file.push_back(data[static_cast<size_t>(std::max(at, end - 4 + i))]);
            file.insert(file.end(), data.begin() + at, data.begin() + end);
        }
        tablereader m2ts;
        m2ts.packets(m2tspacketsize);
        said read = feedpieces(m2ts, file.data(), static_cast<int32_t>(file.size()),
                               (input[0] % 17) * m2tspacketsize);
        require(read.done == once.done && read.syncerror == once.syncerror && read.video == once.video
                    && read.other == once.other && read.missing == once.missing,
                "M2TS says other than its 188-byte packets");
    }
    for (const std::vector<int32_t>* list : {&once.video, &once.other}) {
        for (size_t i = 0; i < list->size(); i++) {
            require((*list)[i] >= 0 && (*list)[i] <= maxpid, "a PID out of range");
            require(i == 0 || (*list)[i - 1] < (*list)[i], "PIDs not ascending, once each");
        }
    }
    require(!once.syncerror || once.done, "a bad sync byte did not end the reading");

    // In pieces of whole packets, and one packet at a time: the same, done
    // in the piece of the packet that completes the tables.
    tablereader pieces;
    said inpieces = feedpieces(pieces, data.data(), n, piece);
    if (piece != 0) {
        tablereader single;
        said bypacket = feedpieces(single, data.data(), n, packetsize);
        // Done at the end of the piece that holds the packet it was done at.
        int32_t end = bypacket.at == -1 ? -1 : std::min(n, (bypacket.at + piece - 1) / piece * piece);
        require(inpieces.at == end, "done at another piece than the one of its packet");
        bypacket.at = inpieces.at;
        require(bypacket == inpieces, "one packet at a time says another thing than pieces");
    }
    inpieces.at = once.at;
    require(inpieces == once, "in pieces the reader says another thing than at once");

    if (input[1] & 4) {
        tablereader past, pastpieces;
        said at = feedpieces(past, data.data(), n, 0, true);
        said cut = feedpieces(pastpieces, data.data(), n, 1 + input[0] % 17 * 23, true);
        require(!at.syncerror && !cut.syncerror, "-d: a bad sync byte said");
        at.at = cut.at = 0;
        require(at == cut, "-d: in pieces the reader says another thing than at once");
        std::vector<stretch> parts = stretchesof(bytes(data.begin(), data.end()));
        if (parts.size() == 1 && !parts[0].damaged) {
            said plain = once;
            plain.at = 0;
            require(at == plain, "-d: without damage the reader says another thing than without -d");
        }
    }

    // Once done, the same stream again changes nothing.
    if (once.done) {
        whole.feed(data.data(), n);
        said again = of(whole, once.at);
        require(again == once, "more after done changed what it says");
    }
    return 0;
}
