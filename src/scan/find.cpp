// The search for the end of sequence_header_code, 01 B3, over a piece: many
// candidates compared at a time, the hits listed for the patch to test whole.
#include "scan/find.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

static constexpr int codeone = 2;   // offset of 0x01 in the code
static constexpr int codeb3 = 3;    // offset of 0xB3

int32_t findplain(const uint8_t* buf, position from, position to, position* hits, int32_t cap,
                  position& next)
{
    int32_t n = 0;
    for (position m = from; m < to; m++) {
        if (buf[m + codeb3] != seqheadercode[codeb3] || buf[m + codeone] != seqheadercode[codeone])
            continue;
        hits[n++] = m;
        if (n == cap) {
            next = m + 1;
            return n;
        }
    }
    next = to;
    return n;
}

#if defined(__x86_64__) || defined(__i386__) || defined(__aarch64__)

// Lists the hits of a block at `m` that lie before `to`: bit i << `shift`
// of `bits` stands for m + i (each candidate has 1 << `shift` bits, the
// lowest of them set for a hit), and no other bit is set. False when `cap`
// filled, with `next` past the last one listed.
static bool listhits(uint64_t bits, int shift, position m, position to, position* hits,
                     int32_t& n, int32_t cap, position& next)
{
    for (; bits != 0; bits &= bits - 1) {
        position q = m + (__builtin_ctzll(bits) >> shift);
        if (q >= to)
            return true;
        hits[n++] = q;
        if (n == cap) {
            next = q + 1;
            return false;
        }
    }
    return true;
}

#endif

#if defined(__x86_64__) || defined(__i386__)

int32_t findsse2(const uint8_t* buf, position from, position to, position* hits, int32_t cap,
                 position& next)
{
    constexpr position width = 16;
    const __m128i one = _mm_set1_epi8(static_cast<char>(seqheadercode[codeone]));
    const __m128i b3 = _mm_set1_epi8(static_cast<char>(seqheadercode[codeb3]));
    int32_t n = 0;
    position m = from;
    // A block reads bytes m+2 to m + width + 2: whole blocks while they end
    // before `to` + 3.
    for (; m + width <= to; m += width) {
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + m + codeone));
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + m + codeb3));
        unsigned bits = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(c, one), _mm_cmpeq_epi8(d, b3))));
        if (bits != 0 && !listhits(bits, 0, m, to, hits, n, cap, next))
            return n;
    }
    int32_t rest = findplain(buf, m, to, hits + n, cap - n, next);
    return n + rest;
}

__attribute__((target("avx2")))
int32_t findavx2(const uint8_t* buf, position from, position to, position* hits, int32_t cap,
                 position& next)
{
    constexpr position width = 32;
    const __m256i one = _mm256_set1_epi8(static_cast<char>(seqheadercode[codeone]));
    const __m256i b3 = _mm256_set1_epi8(static_cast<char>(seqheadercode[codeb3]));
    auto block = [&](position m) __attribute__((target("avx2"))) {
        __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(buf + m + codeone));
        __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(buf + m + codeb3));
        return _mm256_and_si256(_mm256_cmpeq_epi8(c, one), _mm256_cmpeq_epi8(d, b3));
    };
    int32_t n = 0;
    position m = from;
    // Two blocks at a time, tested together: hits are rare.
    for (; m + 2 * width <= to; m += 2 * width) {
        __m256i lo = block(m), hi = block(m + width);
        if (_mm256_testz_si256(_mm256_or_si256(lo, hi), _mm256_or_si256(lo, hi)))
            continue;
        unsigned bits = static_cast<unsigned>(_mm256_movemask_epi8(lo));
        if (bits != 0 && !listhits(bits, 0, m, to, hits, n, cap, next))
            return n;
        bits = static_cast<unsigned>(_mm256_movemask_epi8(hi));
        if (bits != 0 && !listhits(bits, 0, m + width, to, hits, n, cap, next))
            return n;
    }
    int32_t rest = findsse2(buf, m, to, hits + n, cap - n, next);
    return n + rest;
}

__attribute__((target("avx512bw")))
int32_t findavx512(const uint8_t* buf, position from, position to, position* hits, int32_t cap,
                   position& next)
{
    constexpr position width = 64;
    const __m512i one = _mm512_set1_epi8(static_cast<char>(seqheadercode[codeone]));
    const __m512i b3 = _mm512_set1_epi8(static_cast<char>(seqheadercode[codeb3]));
    // A bit of the mask for each candidate: the second compare is made only
    // where the first one held.
    auto block = [&](position m) __attribute__((target("avx512bw"))) {
        __mmask64 c = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(buf + m + codeone), one);
        return _mm512_mask_cmpeq_epi8_mask(c, _mm512_loadu_si512(buf + m + codeb3), b3);
    };
    int32_t n = 0;
    position m = from;
    for (; m + 2 * width <= to; m += 2 * width) {
        uint64_t lo = block(m), hi = block(m + width);
        if ((lo | hi) == 0)
            continue;
        if (lo != 0 && !listhits(lo, 0, m, to, hits, n, cap, next))
            return n;
        if (hi != 0 && !listhits(hi, 0, m + width, to, hits, n, cap, next))
            return n;
    }
    int32_t rest = findavx2(buf, m, to, hits + n, cap - n, next);
    return n + rest;
}

findfn bestfind()
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512bw"))
        return findavx512;
    return __builtin_cpu_supports("avx2") ? findavx2 : findsse2;
}

#elif defined(__aarch64__)

int32_t findneon(const uint8_t* buf, position from, position to, position* hits, int32_t cap,
                 position& next)
{
    constexpr position width = 16;
    // NEON has no byte mask of a compare: narrowing each 16-bit lane with a
    // shift right of four keeps four bits of each byte, so candidate i owns
    // bits 4i to 4i + 3 of a 64-bit mask, and the lowest of them stands for it.
    constexpr int nibble = 4;
    constexpr int nibbleshift = 2;   // 1 << 2 bits a candidate
    constexpr uint64_t lowbits = 0x1111111111111111;
    const uint8x16_t one = vdupq_n_u8(seqheadercode[codeone]);
    const uint8x16_t b3 = vdupq_n_u8(seqheadercode[codeb3]);
    int32_t n = 0;
    position m = from;
    // As with SSE2: bytes m+2 to m + width + 2, whole blocks before `to` + 3.
    for (; m + width <= to; m += width) {
        uint8x16_t c = vld1q_u8(buf + m + codeone);
        uint8x16_t d = vld1q_u8(buf + m + codeb3);
        uint8x16_t both = vandq_u8(vceqq_u8(c, one), vceqq_u8(d, b3));
        uint8x8_t nibbles = vshrn_n_u16(vreinterpretq_u16_u8(both), nibble);
        uint64_t bits = vget_lane_u64(vreinterpret_u64_u8(nibbles), 0) & lowbits;
        if (bits != 0 && !listhits(bits, nibbleshift, m, to, hits, n, cap, next))
            return n;
    }
    int32_t rest = findplain(buf, m, to, hits + n, cap - n, next);
    return n + rest;
}

findfn bestfind()
{
    return findneon;
}

#else

findfn bestfind()
{
    return findplain;
}

#endif
