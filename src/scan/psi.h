// The program tables of a transport stream (ISO/IEC 13818-1 2.4.4): which
// PIDs carry MPEG-1 or MPEG-2 video, read from the start of a stream as a
// demultiplexer reads them.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

// The longest section: a private section's 12-bit section_length of at most
// 4093, and the three bytes before it (2.4.4.10).
inline constexpr int32_t maxsection = 3 + 4093;

// Takes the sections that a section reader completes.
class sectionsink {
public:
    // One whole section of the PID `pid`, `n` bytes from its table_id to its
    // last byte; its CRC_32 not checked yet.
    virtual void section(int pid, const uint8_t* s, int32_t n) = 0;

protected:
    ~sectionsink() = default;
};

// The sections of one PID put together from its packets (2.4.3.2, 2.4.4.2),
// and what it keeps from one packet to the next. A packet sent twice with
// the same continuity_counter is read once; any other gap in the counter
// drops the section in progress. In a packet that says a section starts in
// it, the bytes before pointer_field's mark end the section in progress,
// then sections follow back to back until the end or a stuffing byte 0xFF.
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
    int32_t take(int pid, const uint8_t* data, int32_t n, sectionsink& sink);
};

// Reads the PAT, every section of it, and then the PMT of each program it
// names (program_number 0 names the network PID, not a PMT), from the
// packets of a stream fed in order from its first packet, a piece at a time.
// Only sections whose CRC_32 checks (Annex A) and that are current
// (current_next_indicator 1) count.
class tablereader : private sectionsink {
public:
    tablereader();

    // Takes the next `len` bytes of the stream: whole packets, and at the end
    // of the stream a packet cut short, of which only the sync byte is
    // tested. Returns true once the PAT and every PMT it names are read, or
    // a bad sync byte ended the reading: nothing after it is needed. Feeding
    // more after that changes nothing.
    bool feed(const uint8_t* data, int32_t len);

    bool done() const { return finished; }

    // A packet's sync byte was not 0x47: the stream is no stream of 188-byte
    // packets from its first byte.
    bool syncerror() const { return badsync; }

    // The PAT was read whole.
    bool patread() const { return patdone; }

    // The PIDs that the PMTs read list with stream_type 0x01 (ISO/IEC
    // 11172-2 video) or 0x02 (ISO/IEC 13818-2 video), ascending, each once.
    const std::vector<int>& videopids() const { return video; }

    // The PIDs that they list with any other stream_type, ascending, each
    // once; a PID may be listed as video too.
    const std::vector<int>& otherpids() const { return other; }

    // True when the tables read name `pid` as no video: the PMTs list it,
    // and never as video, or the PAT names it as a PMT's PID.
    bool listedother(int pid) const;

    // A program that the PAT names whose PMT was not read: its
    // program_number, and the PID the PAT puts its PMT on.
    struct missingpmt {
        int program;
        int pid;
        bool operator==(const missingpmt&) const = default;
    };
    // Once the PAT is read, the programs it names whose PMT was not read
    // (yet) whole and current, by program_number, ascending (then by PID);
    // empty before the PAT, and once every PMT is read. The network PID is
    // no program and has no PMT.
    std::vector<missingpmt> missingpmts() const;

private:
    void section(int pid, const uint8_t* s, int32_t n) override;
    void readpat(const uint8_t* s, int32_t n);
    void readpmt(int pid, const uint8_t* s, int32_t n);

    // A program that a PAT section names: program_number 0 with the
    // network_PID, any other with its program_map_PID.
    struct patprogram {
        int number;
        int pid;
    };
    // The PAT's sections of one version, as they come (2.4.4.3).
    struct patstate {
        int id = -1;                     // transport_stream_id; -1: none yet
        int version = -1;
        int last = 0;                    // last_section_number
        std::vector<bool> have;          // by section_number
        std::vector<std::vector<patprogram>> programs;  // by section_number
    };
    // A program the PAT names: its PMT, on `pid`, read or not yet.
    struct pmtwait {
        int pid;
        int program;
        bool read;
    };

    std::map<int, sectionreader> readers; // PID -> its sections: the PAT's, then the PMTs'
    patstate pat;
    bool patdone = false;
    std::vector<pmtwait> pmts;
    std::vector<int> video;
    std::vector<int> other;               // listed with another stream_type
    bool badsync = false;
    bool finished = false;
};
