// The sections of a PID put together from its transport packets (ISO/IEC
// 13818-1 2.4.3.2, 2.4.4.2), as the program tables are carried.
#pragma once

#include <cstdint>
#include <vector>

// The longest section: a private section's 12-bit section_length of at most
// 4093, and the three bytes before it (2.4.4.10).
inline constexpr int32_t maxsection = 3 + 4093;

// Takes the sections that a section reader completes.
class sectionsink {
public:
    // One whole section of the PID `pid`, `n` bytes from its table_id to its
    // last byte; its CRC_32 not checked yet.
    virtual void section(int32_t pid, const uint8_t* s, int32_t n) = 0;

protected:
    ~sectionsink() = default;
};

// The sections of one PID put together from its packets, and what it keeps
// from one packet to the next. A packet sent twice with the same
// continuity_counter is read once; any other gap in the counter drops the
// section in progress. In a packet that says a section starts in it, the
// bytes before pointer_field's mark end the section in progress, then
// sections follow back to back until the end or a stuffing byte 0xFF.
struct sectionreader {
    std::vector<uint8_t> held;  // the section in progress so far; empty: none
    int lastcc = -1;            // continuity_counter of the last packet read; -1: none yet
    bool repeated = false;      // the last packet read came twice

    // Reads the whole packet `p` of this PID, whose sync byte is good, and
    // hands each section it completes to `sink`.
    void packet(const uint8_t* p, sectionsink& sink);

private:
    // Appends what the section in progress still needs of data[0, n), of a
    // packet of `pid`; returns how many bytes it took. A section that is
    // complete goes to `sink`; one too long for any table is dropped.
    int32_t take(int32_t pid, const uint8_t* data, int32_t n, sectionsink& sink);
};
