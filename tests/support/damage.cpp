#include "damage.h"

#include <algorithm>

namespace {

constexpr int32_t inarow = 5;

// True when the packets are whole again at `x`: its sync bytes to come, one
// step apart, are 0x47, five of them, or all that are left and two at least.
bool wholeat(const bytes& d, size_t x, int32_t step)
{
    const size_t lead = static_cast<size_t>(step - 188);
    int k = 0;
    for (size_t q = x + lead; q < d.size() && k < inarow; q += static_cast<size_t>(step), k++)
        if (d[q] != 0x47)
            return false;
    return k == inarow || k >= 2;
}

}  // namespace

std::vector<stretch> stretchesof(const bytes& d, int32_t step)
{
    const size_t lead = static_cast<size_t>(step - 188);
    std::vector<stretch> out;
    size_t at = 0;
    while (at < d.size()) {
        size_t bad = at;
        while (bad + lead < d.size() && d[bad + lead] == 0x47)
            bad += static_cast<size_t>(step);
        if (bad + lead >= d.size()) {
            out.push_back({at, d.size(), false});
            break;
        }
        if (bad > at)
            out.push_back({at, bad, false});
        size_t x = bad + 1;
        while (x + lead < d.size() && !wholeat(d, x, step))
            x++;
        if (x + lead >= d.size())
            x = d.size();
        out.push_back({bad, x, true});
        at = x;
    }
    return out;
}

damagedpatched damagereference(const bytes& data, const std::vector<int>& pids, int32_t step,
                               size_t chunk)
{
    const size_t lead = static_cast<size_t>(step - 188);
    damagedpatched r;
    r.data = data;
    for (const stretch& s : stretchesof(data, step)) {
        if (s.damaged) {
            r.stretches++;
            r.damagedbytes += static_cast<long long>(s.to - s.from);
            if (r.first < 0)
                r.first = static_cast<long long>(s.from);
            continue;
        }
        // Its 188-byte packets alone, patched, and put back.
        bytes packets;
        std::vector<size_t> where;
        for (size_t at = s.from; at < s.to; at += static_cast<size_t>(step))
            for (size_t i = at + lead; i < std::min(at + static_cast<size_t>(step), s.to); i++) {
                packets.push_back(data[i]);
                where.push_back(i);
            }
        patched p = reference(packets, pids, chunk);
        // A stretch of no byte of a packet, cut within its header, is a
        // chunk all the same, in which each PID's search asks once.
        if (packets.empty())
            p.packets = static_cast<long long>(pids.size());
        for (size_t i = 0; i < where.size(); i++)
            r.data[where[i]] = p.data[i];
        r.fixed += p.fixed;
        r.packets += p.packets;
    }
    return r;
}
