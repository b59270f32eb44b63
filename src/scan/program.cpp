// The program stream's walk: each unit's first bytes read one by one (a few
// in a pack of about 2 KiB), the bytes that follow passed or searched whole.
#include "scan/program.h"

#include <algorithm>

namespace {

enum class headstatus { more, done, broken };

// What a unit's head says follows it.
struct unitplan {
    int32_t head = 0;        // bytes of the head read
    int32_t pass = 0;        // bytes passed unread
    int32_t payload = 0;     // then bytes of video
    bool video = false;
    int stream = 0;
};

int32_t sixteen(const uint8_t* p)
{
    return p[0] << 8 | p[1];
}

// The PES header of a video packet of `length` bytes after its first six,
// from h[6] on, `have` bytes in h: MPEG-2 or MPEG-1 form.
headstatus videohead(const uint8_t* h, int32_t have, int32_t length, unitplan& u)
{
    constexpr uint8_t mpeg2mask = 0xC0, mpeg2mark = 0x80;
    constexpr uint8_t stuffing = 0xFF, stdmask = 0xC0, stdmark = 0x40;
    constexpr uint8_t ptsmask = 0xF0, ptsonly = 0x20, ptsdts = 0x30, nopts = 0x0F;
    if (have <= lengthedhead)
        return headstatus::more;
    int32_t end;  // the PES header's end in h
    int32_t data = 0;  // PES_header_data_length, passed unread
    if ((h[lengthedhead] & mpeg2mask) == mpeg2mark) {
        if (have < mpeg2peshead)
            return headstatus::more;
        end = mpeg2peshead;
        data = h[mpeg2peshead - 1];
    } else {
        int32_t p = lengthedhead;
        while (p < have && h[p] == stuffing)
            if (++p - lengthedhead > maxpesstuffing)
                return headstatus::broken;
        if (p < have && (h[p] & stdmask) == stdmark)
            p += 2;
        if (p >= have)
            return headstatus::more;
        uint8_t b = h[p];
        if ((b & ptsmask) == ptsonly)
            end = p + 5;
        else if ((b & ptsmask) == ptsdts)
            end = p + 10;
        else if (b == nopts)
            end = p + 1;
        else
            return headstatus::broken;
        if (have < end)
            return headstatus::more;
    }
    int32_t headerbytes = end - lengthedhead + data;
    if (headerbytes > length)
        return headstatus::broken;
    u.head = end;
    u.pass = data;
    u.payload = length - headerbytes;
    u.video = true;
    u.stream = h[codelength - 1] - firstvideoid;
    return headstatus::done;
}

// Reads the unit whose first `have` bytes are in h.
headstatus readhead(const uint8_t* h, int32_t have, unitplan& u)
{
    constexpr uint8_t mpeg2packmask = 0xC0, mpeg2pack = 0x40;
    constexpr uint8_t mpeg1packmask = 0xF0, mpeg1pack = 0x20;
    for (int32_t i = 0; i < have && i < codelength - 1; i++)
        if (h[i] != seqheadercode[i])
            return headstatus::broken;
    if (have < codelength)
        return headstatus::more;
    uint8_t code = h[codelength - 1];
    if (code == endcode) {
        u.head = codelength;
        return headstatus::done;
    }
    if (code == packcode) {
        if (have <= codelength)
            return headstatus::more;
        if ((h[codelength] & mpeg2packmask) == mpeg2pack) {
            if (have < mpeg2packlength)
                return headstatus::more;
            u.head = mpeg2packlength;
            u.pass = h[mpeg2packlength - 1] & packstuffingmask;
            return headstatus::done;
        }
        if ((h[codelength] & mpeg1packmask) == mpeg1pack) {
            u.head = mpeg1packlength;
            return have < mpeg1packlength ? headstatus::more : headstatus::done;
        }
        return headstatus::broken;
    }
    if (code != systemcode && code < firststreamid)
        return headstatus::broken;
    if (have < lengthedhead)
        return headstatus::more;
    int32_t length = sixteen(h + codelength);
    if (code == systemcode || code < firstvideoid || code > lastvideoid) {
        if (code != systemcode && length == 0)
            return headstatus::broken;
        u.head = lengthedhead;
        u.pass = length;
        return headstatus::done;
    }
    if (length == 0)
        return headstatus::broken;
    headstatus st = videohead(h, have, length, u);
    // A PES header that the packet ends before it is whole.
    if (st == headstatus::more && have >= lengthedhead + length)
        return headstatus::broken;
    return st;
}

}  // namespace

programscan walkprogram(programstate& s, findfn find, uint8_t* piece, int32_t len, patchlog& log)
{
    using phase = programstate::phase;
    programscan r;
    if (s.at == phase::broken) {
        r.broken = true;
        return r;
    }
    position unit = 0;  // where the unit being read began in the piece
    for (position p = 0; p < len;) {
        switch (s.at) {
        case phase::head: {
            unitplan u;
            headstatus st = headstatus::more;
            if (s.have == 0 && len - p >= maxunithead) {
                // The whole head is in the piece, as it mostly is: read in
                // place. Every head is whole or broken within `maxunithead`
                // bytes, and reads so as it would a byte at a time.
                unit = p;
                st = readhead(piece + p, maxunithead, u);
                if (st == headstatus::done)
                    p += u.head;
            }
            if (st == headstatus::more) {
                u = unitplan{};
                if (s.have == 0)
                    unit = p;
                s.head[s.have++] = piece[p++];
                st = readhead(s.head, s.have, u);
                if (st == headstatus::more)
                    break;
            }
            if (st == headstatus::broken) {
                s.at = phase::broken;
                r.broken = true;
                r.good = unit;
                return r;
            }
            s.have = 0;
            if (u.video) {
                r.packets++;
                s.stream = u.stream;
            }
            s.left = u.pass;
            s.payload = u.payload;
            s.at = phase::pass;
            [[fallthrough]];
        }
        case phase::pass: {
            int32_t n = std::min(s.left, len - p);
            p += n;
            s.left -= n;
            if (s.left > 0)
                break;
            s.left = s.payload;
            s.payload = 0;
            s.at = s.left > 0 ? phase::payload : phase::head;
            break;
        }
        case phase::payload: {
            int32_t n = std::min(s.left, len - p);
            searchrange(s.video[s.stream], find, piece, p, p + n, log);
            p += n;
            s.left -= n;
            if (s.left == 0)
                s.at = phase::head;
            break;
        }
        case phase::broken:
            break;
        }
    }
    return r;
}
