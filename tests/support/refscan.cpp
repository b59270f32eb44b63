/*
 * Reference scan of one chunk for one PID. nextbyte(x) returns the offset of the next payload byte
 * of `pid` after x, with 0 meaning none; offset 0 is a sync byte, so nextbyte(0) finds the first
 * payload byte. reference runs a fresh refscan over each chunk of a copy of the data and lists the
 * offsets that changed.
 */
#include "refscan.h"

#include <algorithm>

int32_t refscan::nextbyte(int32_t x)
{
    if (syncerror)
        return 0;
    // Inside a packet the next byte is x + 1. At a packet's last byte the loop reads headers from
    // the next boundary, counting one packet per pass, and skips other PIDs, any of which lacking
    // 0x47 sets syncerror.
    if (x != 0 && (x + 1) % 188 != 0)
        return x + 1 < datalen ? x + 1 : 0;
    for (;;) {
        packets++;
        int32_t s = (x + 1) - (x + 1) % 188;
        for (; s < datalen; s += 188) {
            bool match = s + 2 < datalen && (((buffer[s + 1] & 0x1F) << 8) | buffer[s + 2]) == pid;
            if (match)
                break;
            if (buffer[s] != 0x47) {
                syncerror = true;
                return 0;
            }
        }
        if (s >= datalen)
            return 0;
        if (buffer[s] != 0x47) {
            syncerror = true;
            return 0;
        }
        if (s + 3 >= datalen)
            return 0;
        if ((buffer[s + 3] & 0x30) == 0x10)
            return s + 4 < datalen ? s + 4 : 0;
        if (s + 4 >= datalen)
            return 0;
        int32_t length = buffer[s + 4];
        if (length <= 182)
            return s + 5 + length < datalen ? s + 5 + length : 0;
        // An adaptation field over 182 leaves no payload, so the walk goes on from this packet's
        // last byte.
        x = s + 187;
    }
}

int32_t refscan::patchchunk()
{
    int32_t count = 0;
    int32_t c = nextbyte(0);
    while (c != 0) {
        int32_t p[7] = {c};
        bool ok = buffer[c] == 0x00;
        for (int k = 1; ok && k < 7; k++) {
            p[k] = nextbyte(p[k - 1]);
            if (p[k] == 0) {
                ok = false;
                break;
            }
            uint8_t b = buffer[p[k]];
            switch (k) {
            case 1: ok = b == 0x00; break;
            case 2: ok = b == 0x01; break;
            case 3: ok = b == 0xB3; break;
            case 4: ok = true; break;
            case 5: ok = (b & 0x0F) == 0x04; break;
            case 6: ok = b == 0x40; break;
            }
        }
        if (ok) {
            buffer[p[6]] = 0x38;
            count++;
            c = p[6];
        }
        // After a match, the search resumes past the patched byte; after a failure, it resumes at
        // the byte after c, backing up over the bytes tried.
        c = nextbyte(c);
    }
    return count;
}

patched reference(bytes data, int pid, size_t chunk)
{
    patched p;
    p.data = data;
    for (size_t at = 0; at < p.data.size(); at += chunk) {
        refscan r{p.data.data() + at, static_cast<int32_t>(std::min(chunk, p.data.size() - at)), pid};
        p.fixed += r.patchchunk();
        p.packets += r.packets;
        p.syncerror = p.syncerror || r.syncerror;
    }
    for (size_t i = 0; i < data.size(); i++)
        if (p.data[i] != data[i])
            p.at.push_back(i);
    return p;
}

patched reference(bytes data, const std::vector<int>& pids, size_t chunk)
{
    patched all;
    all.data = data;
    for (int pid : pids) {
        patched one = reference(all.data, pid, chunk);
        all.data = one.data;
        all.fixed += one.fixed;
        all.packets += one.packets;
        all.syncerror = all.syncerror || one.syncerror;
    }
    for (size_t i = 0; i < data.size(); i++)
        if (all.data[i] != data[i])
            all.at.push_back(i);
    return all;
}
