// Finding where sequence headers may start in a piece: every position m whose
// bytes m+2 and m+3 are 01 B3, the end of sequence_header_code, a pair that
// other bytes hold about once in 65,536. The same answer from each way of
// searching; the fastest that the processor has is chosen at run time.
#pragma once

#include "scan/layout.h"

// Byte by byte, for any processor.
int32_t findplain(const uint8_t* buf, position from, position to, position* hits, int32_t cap,
                  position& next);

#if defined(__x86_64__) || defined(__i386__)
// Sixteen candidates at a time (SSE2, the x86-64 baseline).
int32_t findsse2(const uint8_t* buf, position from, position to, position* hits, int32_t cap,
                 position& next);
// Thirty-two at a time (AVX2), where the processor has it.
int32_t findavx2(const uint8_t* buf, position from, position to, position* hits, int32_t cap,
                 position& next);
// Sixty-four at a time (AVX-512BW), where the processor has it.
int32_t findavx512(const uint8_t* buf, position from, position to, position* hits, int32_t cap,
                   position& next);
#endif

#if defined(__aarch64__)
// Sixteen candidates at a time (NEON, always present on AArch64).
int32_t findneon(const uint8_t* buf, position from, position to, position* hits, int32_t cap,
                 position& next);
#endif

// The fastest of these on this processor.
findfn bestfind();
