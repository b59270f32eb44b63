/*
 * Computes by direct parsing what the scan should do to elementary and program streams, and runs
 * the real scan with chosen piece and chunk sizes for comparison. reader walks a program stream's
 * units from offset 0, collecting the file offsets of each video stream_id's PES payload bytes.
 * patchsequence then searches each list on its own, so a header may run across PES packets of one
 * stream but never mixes streams.
 */
#include "refprogram.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

bool match1088(const bytes& d, const std::vector<size_t>& at, size_t i)
{
    const uint8_t want[4] = {0x00, 0x00, 0x01, 0xB3};
    for (size_t k = 0; k < 4; k++)
        if (d[at[i + k]] != want[k])
            return false;
    // With seqheader(1920, 1088) the bytes are 00 00 01 B3 78 04 40: byte five's low nibble is the
    // top of the height and byte six its low byte. The width is not checked.
    return (d[at[i + 5]] & 0x0F) == 0x04 && d[at[i + 6]] == 0x40;
}

// The plain search over the bytes of `d` at `at`, in that order: a try at
// every position; a match's seventh byte made 0x38.
void patchsequence(formresult& r, const std::vector<size_t>& at)
{
    // A match is rewritten before the next position is tried, so its bytes no longer match.
    // Offsets need not be contiguous, so a header may span the gap between two payloads.
    for (size_t i = 0; i + 7 <= at.size(); i++) {
        if (match1088(r.data, at, i)) {
            r.data[at[i + 6]] = 0x38;
            r.at.push_back(at[i + 6]);
            r.fixed++;
        }
    }
}

// Reads a program stream from the start: each byte asked for by offset.
// A unit cut by the end of the file ends the reading, not broken, unless
// the bytes there already break it.
struct reader {
    const bytes& d;
    std::vector<std::vector<size_t>> video = std::vector<std::vector<size_t>>(16);
    long long packets = 0;
    bool broken = false;
    size_t brokenat = 0;

    enum class got { ok, end, bad };

    void read()
    {
        size_t i = 0;
        while (i < d.size()) {
            got g = unit(i);
            if (g == got::end)
                return;
            if (g == got::bad) {
                broken = true;
                brokenat = i;
                return;
            }
        }
    }

    // The unit at `i`; moves `i` past it.
    got unit(size_t& i)
    {
        // `i` moves only when a whole unit is ok, so on end or bad it still holds the unit's
        // start, which read records as brokenat.
        size_t u = i;
        for (int k = 0; k < 3; k++) {
            if (u + k >= d.size())
                return got::end;
            if (d[u + k] != (k == 2 ? 1 : 0))
                return got::bad;
        }
        if (u + 3 >= d.size())
            return got::end;
        int code = d[u + 3];
        if (code == 0xB9) {
            i = u + 4;
            return got::ok;
        }
        if (code == 0xBA) {
            if (u + 4 >= d.size())
                return got::end;
            // A pack header is 14 bytes plus pack_stuffing_length (the low three bits of byte 13)
            // in MPEG-2 and 12 bytes in MPEG-1; any other marker breaks the stream.
            if ((d[u + 4] >> 6) == 1) {  // MPEG-2 pack header
                if (u + 13 >= d.size())
                    return got::end;
                i = u + 14 + (d[u + 13] & 7);
                return got::ok;
            }
            if ((d[u + 4] >> 4) == 2) {  // MPEG-1 pack header
                if (u + 11 >= d.size())
                    return got::end;
                i = u + 12;
                return got::ok;
            }
            return got::bad;
        }
        if (code < 0xBB)
            return got::bad;
        if (u + 5 >= d.size())
            return got::end;
        // Every other unit is six bytes plus PES_packet_length. A system header (0xBB) is skipped
        // whole; for any other unit a zero length is taken as broken.
        size_t length = static_cast<size_t>(d[u + 4]) * 256 + d[u + 5];
        size_t end = u + 6 + length;
        if (code == 0xBB) {
            i = end;
            return got::ok;
        }
        if (length == 0)
            return got::bad;
        if (code < 0xE0 || code > 0xEF) {
            i = end;
            return got::ok;
        }
        // A video PES header: each of its bytes must lie in the packet.
        size_t p = u + 6;
        // Gives bad for a header byte past the PES packet's end even when the file ends first, so
        // a header overrunning its packet breaks the stream.
        auto ask = [&](size_t at) {
            if (at >= end)
                return got::bad;
            return at < d.size() ? got::ok : got::end;
        };
        got g;
        if ((g = ask(p)) != got::ok)
            return g;
        size_t payload;
        if ((d[p] & 0xC0) == 0x80) {  // MPEG-2: flags, PES_header_data_length
            if ((g = ask(p + 1)) != got::ok || (g = ask(p + 2)) != got::ok)
                return g;
            payload = p + 3 + d[p + 2];
            if (payload > end)
                return got::bad;
        } else {  // MPEG-1
            int stuffing = 0;
            // At most 16 stuffing bytes of 0xFF; a seventeenth breaks the stream.
            while (d[p] == 0xFF) {
                if (++stuffing > 16)
                    return got::bad;
                if ((g = ask(++p)) != got::ok)
                    return g;
            }
            if ((d[p] & 0xC0) == 0x40) {  // STD_buffer_scale and size
                if ((g = ask(p + 1)) != got::ok || (g = ask(p + 2)) != got::ok)
                    return g;
                p += 2;
            }
            size_t n;
            // The marker picks the timestamp form: '0010' is PTS, five bytes; '0011' is PTS and
            // DTS, ten; 0x0F is none, one byte.
            if ((d[p] & 0xF0) == 0x20)
                n = 5;
            else if ((d[p] & 0xF0) == 0x30)
                n = 10;
            else if (d[p] == 0x0F)
                n = 1;
            else
                return got::bad;
            for (size_t k = 1; k < n; k++)
                if ((g = ask(p + k)) != got::ok)
                    return g;
            payload = p + n;
        }
        packets++;
        std::vector<size_t>& v = video[static_cast<size_t>(code - 0xE0)];
        // The payload is clipped to the file, so a packet cut by the end still gives its bytes,
        // and reading stops after it.
        for (size_t at = payload; at < end && at < d.size(); at++)
            v.push_back(at);
        i = end;
        return got::ok;
    }
};

}  // namespace

formresult refelementary(bytes data)
{
    formresult r;
    r.data = std::move(data);
    std::vector<size_t> at(r.data.size());
    for (size_t i = 0; i < at.size(); i++)
        at[i] = i;
    patchsequence(r, at);
    return r;
}

std::vector<std::vector<size_t>> refvideopayload(const bytes& data)
{
    reader rd{data};
    rd.read();
    return rd.video;
}

formresult refprogram(bytes data)
{
    formresult r;
    r.data = std::move(data);
    reader rd{r.data};
    rd.read();
    r.packets = rd.packets;
    r.broken = rd.broken;
    r.brokenat = rd.brokenat;
    for (const std::vector<size_t>& v : rd.video)
        patchsequence(r, v);
    // Each stream's patches come in that stream's order, so sorting makes `at` ascending across
    // streams.
    std::sort(r.at.begin(), r.at.end());
    return r;
}

realresult scanform(streamform form, bytes data, const std::function<int32_t()>& nextsize,
                    size_t chunk, findfn find)
{
    realresult r;
    scancontext c;
    c.form(form);
    c.searchwith(find);
    scanstartfile(c);
    size_t from = 0;
    while (from < data.size() && !r.broken) {
        size_t chunkend = std::min(data.size(), from + chunk);
        // Pieces are clamped to chunkend, so none crosses a chunk, and scanpiece's last flag marks
        // the piece that ends one.
        scanstartchunk(c);
        while (from < chunkend) {
            int32_t n = static_cast<int32_t>(
                std::min<size_t>(static_cast<size_t>(std::max(nextsize(), 1)), chunkend - from));
            std::unique_ptr<uint8_t[]> piece(new uint8_t[static_cast<size_t>(n)]);
            std::memcpy(piece.get(), data.data() + from, static_cast<size_t>(n));
            std::vector<position> patched(static_cast<size_t>(n));
            piecescan s = scanpiece(c, piece.get(), n, from + static_cast<size_t>(n) == chunkend,
                                    patched.data(), n);
            // Copies the piece, as the scan patched it, back so that `data` ends as the scan left
            // it.
            std::memcpy(data.data() + from, piece.get(), static_cast<size_t>(n));
            for (int32_t i = 0; i < std::min(s.fixed, n); i++)
                r.at.push_back(from + static_cast<size_t>(patched[static_cast<size_t>(i)]));
            r.fixed += s.fixed;
            r.packets += s.searches;
            if (s.syncerror) {
                r.broken = true;
                r.brokenpiece = from;
                r.brokenat = from + static_cast<size_t>(s.good);
                break;
            }
            if (s.scanned != n) {
                // Every byte of these forms is scanned: a piece left short is
                // a fault, which the caller sees as a count that cannot be.
                r.fixed = -1;
                break;
            }
            from += static_cast<size_t>(n);
        }
        if (!r.broken)
            r.packets += scanendchunk(c);
    }
    r.data = std::move(data);
    return r;
}
