// The program tables at the start of a file or a stream, read through one
// feed that takes the stream's bytes in order and stops at the bound: by
// `readtables` from an open file for the PID `auto`, by the stream's start,
// and by a pass from its pieces as they are read. With `auto` the feed that
// chose the PIDs is the one the pass goes on with: it is done, and the
// pass's bytes are not read for tables again.
#pragma once

#include <algorithm>
#include <cstdint>

#include "fileio.h"
#include "scan/layout.h"
#include "tables/tables.h"

// How far into a file its tables are looked for: the whole packets of its
// first 16 MiB, of `packetbytes` each. A PAT and its PMTs repeat many times
// a second in a broadcast.
constexpr int32_t tablebound(int32_t packetbytes)
{
    return (16 << 20) / packetbytes * packetbytes;
}
inline constexpr int32_t tablescanlength = tablebound(packetsize);

// The tables of a stream, fed from its first byte on, up to
// `tablescanlength` bytes.
struct tablefeed {
    tablereader tables;
    int32_t fed = 0;  // bytes fed
    // The PIDs of the pass are the video PIDs these tables list, taken for
    // the PID `auto`, not PIDs given.
    bool taken = false;
    // What the stream is, told by its first bytes (see readform): an MPEG
    // video elementary or program stream has no tables, and is fed none.
    streamform form = streamform::transport;

    // The packets are of `n` bytes (188 unless said: see scansettings),
    // from the first byte fed on.
    void packets(int32_t n) { tables.packets(n); }
    int32_t packetbytes() const { return tables.packetbytes(); }
    // -d: the tables are read on past damage (tablereader::readpastdamage).
    void readpastdamage() { tables.readpastdamage(); }

    // How many more bytes the feed takes: none once the tables are read (or
    // a bad sync byte ended them) or `tablebound` bytes were fed; else a
    // whole number of packets.
    int32_t wanted() const { return tables.done() ? 0 : tablebound(packetbytes()) - fed; }

    // Takes the next `n` bytes at `buf`: whole packets, and at the stream's
    // end a packet cut short; of them, what it still wants.
    void feed(const uint8_t* buf, int32_t n)
    {
        n = std::min(n, wanted());
        if (n <= 0)
            return;
        tables.feed(buf, n);
        fed += n;
    }
};

// Reads `input` from its start (where it stands) into `feed` until the feed
// wants no more, or to its end, in reads of at most `size` bytes (whole
// packets; `size` holds one at least) into `buffer`; the feed's packets of
// the size that the first read shows (`readpacketbytes`), the file read
// again from its start for packets of 192 bytes. The input is left
// wherever the reading stopped. A first read that shows no transport stream
// (`readform`) ends it: its form goes to `feed.form`, and nothing is fed.
platform::error readtables(fileio& io, platform::file& input, uint8_t* buffer, int32_t size,
                           tablefeed& feed);
