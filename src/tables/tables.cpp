// Reading the PAT and the PMTs from their sections.
//
//   a section (long form)             PAT body (table_id 0x00)
//   0     table_id                    per program, 4 bytes:
//   1..2  section_syntax_indicator,     program_number (16)
//         section_length (12 bits)      network_PID or program_map_PID (13)
//   3..4  transport_stream_id or      PMT body (table_id 0x02)
//         program_number              8..9   PCR_PID
//   5     version_number (5 bits),    10..11 program_info_length (12 bits)
//         current_next_indicator      12..   descriptors, then per stream:
//   6     section_number                     stream_type, elementary_PID (13),
//   7     last_section_number                ES_info_length (12), descriptors
//   8..   body
//   last 4: CRC_32
#include "tables/tables.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "scan/packet.h"

namespace {

constexpr int32_t patpid = 0x0000;
constexpr uint8_t pattableid = 0x00;
constexpr uint8_t pmttableid = 0x02;
constexpr uint8_t syntaxbit = 0x80;      // section_syntax_indicator, byte 1
constexpr uint8_t currentbit = 0x01;     // current_next_indicator, byte 5
constexpr uint8_t mpeg1video = 0x01;
constexpr uint8_t mpeg2video = 0x02;
constexpr int networkprogram = 0;        // program_number of the network PID
constexpr int32_t sectionheader = 8;     // table_id up to last_section_number
constexpr int32_t crclength = 4;
constexpr int32_t patentry = 4;          // program_number, PID
constexpr int32_t pmtinfo = 4;           // PCR_PID, program_info_length
constexpr int32_t pmtstreamentry = 5;    // stream_type up to ES_info_length

int u16(const uint8_t* p)
{
    return (p[0] << 8) | p[1];
}

int32_t u13(const uint8_t* p)
{
    return ((p[0] & 0x1F) << 8) | p[1];
}

int u12(const uint8_t* p)
{
    return ((p[0] & 0x0F) << 8) | p[1];
}

// CRC_32 of Annex A: polynomial 0x04C11DB7, most significant bit first,
// from all ones, not inverted at the end; a byte at a time from this table.
constexpr std::array<uint32_t, 256> crctable = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t crc = i << 24;
        for (int b = 0; b < 8; b++)
            crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        t[i] = crc;
    }
    return t;
}();

// True when the CRC_32 at the end of the section s[0, n) is right: the CRC
// over the whole section, its CRC_32 with it, is then 0.
bool intact(const uint8_t* s, int32_t n)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (int32_t i = 0; i < n; i++)
        crc = (crc << 8) ^ crctable[(crc >> 24) ^ s[i]];
    return crc == 0;
}

// Inserts `pid` into the ascending `list`, once.
void insertonce(std::vector<int32_t>& list, int32_t pid)
{
    auto at = std::lower_bound(list.begin(), list.end(), pid);
    if (at == list.end() || *at != pid)
        list.insert(at, pid);
}

bool holds(const std::vector<int32_t>& list, int32_t pid)
{
    return std::binary_search(list.begin(), list.end(), pid);
}

}  // namespace

tablereader::tablereader()
{
    readers[patpid];
}

bool tablereader::listedother(int32_t pid) const
{
    if (holds(video, pid))
        return false;
    return holds(other, pid)
           || std::any_of(pmts.begin(), pmts.end(), [&](const pmtwait& w) { return w.pid == pid; });
}

std::vector<tablereader::missingpmt> tablereader::missingpmts() const
{
    std::vector<missingpmt> missing;
    for (const pmtwait& w : pmts)
        if (!w.read)
            missing.push_back({w.program, w.pid});
    std::sort(missing.begin(), missing.end(), [](const missingpmt& a, const missingpmt& b) {
        return a.program != b.program ? a.program < b.program : a.pid < b.pid;
    });
    return missing;
}

void tablereader::section(int32_t pid, const uint8_t* s, int32_t n)
{
    // A PAT and a PMT have the long form, with CRC_32, and count only when
    // current.
    if (n < sectionheader + crclength || (s[1] & syntaxbit) == 0 || (s[5] & currentbit) == 0)
        return;
    if (pid == patpid) {
        if (s[0] == pattableid && !patdone && intact(s, n))
            readpat(s, n);
    } else if (s[0] == pmttableid) {
        readpmt(pid, s, n);
    }
}

void tablereader::readpat(const uint8_t* s, int32_t n)
{
    int id = u16(s + 3), version = (s[5] >> 1) & 0x1F, number = s[6], last = s[7];
    if (number > last)
        return;
    // Sections of another table, or of another version of it, start the
    // collection anew.
    if (id != pat.id || version != pat.version || last != pat.last) {
        pat.id = id;
        pat.version = version;
        pat.last = last;
        pat.have.assign(static_cast<size_t>(last) + 1, false);
        pat.programs.assign(static_cast<size_t>(last) + 1, {});
    }
    std::vector<patprogram>& list = pat.programs[static_cast<size_t>(number)];
    list.clear();
    for (int32_t i = sectionheader; i + patentry <= n - crclength; i += patentry)
        list.push_back({u16(s + i), u13(s + i + 2)});
    pat.have[static_cast<size_t>(number)] = true;
    if (!std::all_of(pat.have.begin(), pat.have.end(), [](bool b) { return b; }))
        return;

    patdone = true;
    for (const std::vector<patprogram>& programs : pat.programs) {
        for (const patprogram& program : programs) {
            if (program.number == networkprogram)
                continue;
            auto same = [&](const pmtwait& w) { return w.pid == program.pid && w.program == program.number; };
            if (std::none_of(pmts.begin(), pmts.end(), same)) {
                pmts.push_back({program.pid, program.number, false});
                readers[program.pid];
            }
        }
    }
    finished = pmts.empty();
}

void tablereader::readpmt(int32_t pid, const uint8_t* s, int32_t n)
{
    // Only the PMT of a program that the PAT puts on this PID; other
    // programs' PMTs and other tables may share it.
    int program = u16(s + 3);
    auto w = std::find_if(pmts.begin(), pmts.end(),
                          [&](const pmtwait& m) { return m.pid == pid && m.program == program; });
    if (w == pmts.end() || w->read || !intact(s, n))
        return;
    w->read = true;
    const int32_t end = n - crclength;
    if (sectionheader + pmtinfo <= end) {
        int32_t i = sectionheader + pmtinfo + u12(s + sectionheader + 2);
        for (; i + pmtstreamentry <= end; i += pmtstreamentry + u12(s + i + 3)) {
            uint8_t type = s[i];
            int32_t es = u13(s + i + 1);
            insertonce(type == mpeg1video || type == mpeg2video ? video : other, es);
        }
    }
    finished = std::all_of(pmts.begin(), pmts.end(), [](const pmtwait& m) { return m.read; });
}

bool tablereader::packet(const uint8_t* p)
{
    p += packetlead(step);
    if (p[0] != syncbyte)
        return false;
    auto it = readers.find(packetpid(p, packetsize));
    if (it != readers.end())
        it->second.packet(p, *this);
    return true;
}

void tablereader::dropsections()
{
    for (auto& [pid, reader] : readers)
        reader = sectionreader{};
}

int32_t tablereader::passdamage(const uint8_t* data, int32_t len)
{
    int32_t used = 0;
    int64_t whole = 0;
    bool found = resyncfeed(resync, data, len, used, whole);
    // The last bytes passed, which hold the packets from `whole` on.
    constexpr int32_t keep = static_cast<int32_t>(sizeof recent);
    if (used >= keep) {
        std::memcpy(recent, data + used - keep, keep);
        recentn = keep;
    } else {
        int32_t stay = std::min(recentn, keep - used);
        std::memmove(recent, recent + recentn - stay, static_cast<size_t>(stay));
        std::memcpy(recent + stay, data, static_cast<size_t>(used));
        recentn = stay + used;
    }
    offset += used;
    if (found) {
        lost = false;
        // The packets from `whole` on, whose sync bytes the search saw,
        // read again from the bytes kept.
        int32_t again = static_cast<int32_t>(offset - whole);
        uint8_t copy[sizeof recent];
        std::memcpy(copy, recent + recentn - again, static_cast<size_t>(again));
        offset -= again;
        feedpast(copy, again);
    }
    return used;
}

void tablereader::feedpast(const uint8_t* data, int32_t len)
{
    while (len > 0 && !finished) {
        if (lost) {
            int32_t used = passdamage(data, len);
            data += used;
            len -= used;
            continue;
        }
        // A packet that the feeds cut, put together.
        if (partn > 0 || len < step) {
            int32_t n = std::min(step - partn, len);
            std::memcpy(part + partn, data, static_cast<size_t>(n));
            partn += n;
            data += n;
            len -= n;
            offset += n;
            if (partn < step)
                break;
            partn = 0;
            if (!packet(part)) {
                // Its bytes start the damaged stretch.
                offset -= step;
                lost = true;
                resyncstart(resync, step, offset);
                recentn = 0;
                dropsections();
                uint8_t copy[maxpacketbytes];
                std::memcpy(copy, part, static_cast<size_t>(step));
                passdamage(copy, step);
            }
            continue;
        }
        if (!packet(data)) {
            lost = true;
            resyncstart(resync, step, offset);
            recentn = 0;
            dropsections();
            continue;
        }
        data += step;
        len -= step;
        offset += step;
    }
}

bool tablereader::feed(const uint8_t* data, int32_t len)
{
    if (tolerant) {
        feedpast(data, len);
        return finished;
    }
    const int32_t lead = packetlead(step);
    for (int32_t s = 0; !finished && s < len; s += step) {
        // The stream's last packet, cut short within the bytes before its
        // sync byte: nothing of it to test.
        if (len - s <= lead)
            break;
        const uint8_t* p = data + s + lead;
        if (p[0] != syncbyte) {
            badsync = finished = true;
            break;
        }
        if (len - s < step)
            break;  // the stream's last packet, cut short
        int32_t pid = packetpid(p, packetsize);
        auto it = readers.find(pid);
        if (it == readers.end())
            continue;
        it->second.packet(p, *this);
    }
    return finished;
}
