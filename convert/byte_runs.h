// The block scans of the two conversions: a run of bytes that need no care
// is found and copied sixteen bytes at a time with SSE2 where the compiler
// offers it (every x86-64 compiler does), eight at a time in a 64-bit word
// otherwise and for the last bytes of a run; and the sum of a text area for
// its checksum. Each copy stores whole blocks, so its destination needs 16
// bytes of room past the run.
#ifndef CONVERT_BYTE_RUNS_H
#define CONVERT_BYTE_RUNS_H

#include <stdint.h>
#include <string.h>

#if defined(__SSE2__) && defined(__GNUC__)
#include <emmintrin.h>
#define BYTE_RUNS_SSE2 1
#endif

// How many bytes of a block of eight, loaded little-endian, come before the
// first one whose high bit |marks| has set. Where the compiler offers no bit
// scan it says 0, and the caller steps on byte by byte.
static inline int bytes_before_first_mark(uint64_t marks) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return __builtin_ctzll(marks) / 8;
#else
  (void)marks;
  return 0;
#endif
}

// The high bit of each byte of |eight| that equals |byte|, and maybe of
// bytes after such a byte, never before the first: a borrow reaches only the
// bytes after its own.
static inline uint64_t bytes_equal_to(uint64_t eight, unsigned char byte) {
  const uint64_t ones = 0x0101010101010101ULL;
  uint64_t differences = eight ^ (ones * byte);
  return (differences - ones) & ~differences & 0x8080808080808080ULL;
}

// ---- Lines of a PC text: up to a byte 10, 13 or 26 -------------------------------

// Whether a PC text's line run stops at |byte|: the line end (10), the byte
// 13 that is dropped, the byte 26 that ends a text in the calculator mode.
static inline int stops_line_run(int byte) { return byte == 10 || byte == 13 || byte == 26; }

// Copies the bytes from |next| up to the first that stops_line_run (or up to
// |end|) to |put|, eight at a time. Returns where the copy stopped in the
// input, which may be short of such a byte where the compiler offers no bit
// scan (the caller then takes the next byte as any other).
static inline const unsigned char* copy_line_run_in_eights(const unsigned char* next,
                                                           const unsigned char* end,
                                                           unsigned char* put) {
  while (end - next >= 8) {
    uint64_t eight;
    memcpy(&eight, next, sizeof eight);
    memcpy(put, &eight, sizeof eight);
    uint64_t marks =
        bytes_equal_to(eight, 10) | bytes_equal_to(eight, 13) | bytes_equal_to(eight, 26);
    if (marks) return next + bytes_before_first_mark(marks);
    next += 8;
    put += 8;
  }
  while (next < end && !stops_line_run(*next)) *put++ = *next++;
  return next;
}

// The same, sixteen at a time where SSE2 is there.
static inline const unsigned char* copy_line_run(const unsigned char* next,
                                                 const unsigned char* end, unsigned char* put) {
#ifdef BYTE_RUNS_SSE2
  const __m128i line_feeds = _mm_set1_epi8(10);
  const __m128i returns = _mm_set1_epi8(13);
  const __m128i text_ends = _mm_set1_epi8(26);
  while (end - next >= 16) {
    __m128i block = _mm_loadu_si128((const __m128i*)next);
    _mm_storeu_si128((__m128i*)put, block);
    int marks = _mm_movemask_epi8(_mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(block, line_feeds), _mm_cmpeq_epi8(block, returns)),
        _mm_cmpeq_epi8(block, text_ends)));
    if (marks) return next + __builtin_ctz((unsigned)marks);
    next += 16;
    put += 16;
  }
#endif
  return copy_line_run_in_eights(next, end, put);
}

// ---- Lines of a variable's text area: bytes 32 to 126 or 127 -------------------

// What a run of a variable's text passes: the bytes 32..127, or 32..126 in
// UTF-8 mode, and with SSE2 tabs too; made once for a conversion.
struct PrintableRun {
#ifdef BYTE_RUNS_SSE2
  // A byte plus |shift| (1 in UTF-8 mode, so that 127 turns into -128),
  // compared as a signed byte, is below |bound| when it is outside the run
  // (bytes above 127 are below 0), unless it is |tab| (a tab plus |shift|).
  __m128i shift;
  __m128i bound;
  __m128i tab;
#endif
  uint64_t ones;
  unsigned last;  // the last byte passed, less 32
};

static inline PrintableRun printable_run(int utf8) {
  PrintableRun run;
#ifdef BYTE_RUNS_SSE2
  run.shift = _mm_set1_epi8(utf8 ? 1 : 0);
  run.bound = _mm_set1_epi8(utf8 ? 33 : 32);
  run.tab = _mm_set1_epi8(utf8 ? 10 : 9);
#endif
  // In UTF-8 mode the byte 127 is caught too: adding one to it carries into
  // its high bit, and a carry reaches only the bytes after its own.
  run.ones = utf8 ? 0x0101010101010101ULL : 0;
  run.last = utf8 ? 94 : 95;
  return run;
}

// Copies the bytes from |next| (up to |end|) to |put| as long as |run|
// passes them, eight at a time. Returns the first byte that it does not
// pass, or |end|.
static inline const unsigned char* copy_printable_run_in_eights(const PrintableRun* run,
                                                                const unsigned char* next,
                                                                const unsigned char* end,
                                                                unsigned char* put) {
  const uint64_t high_bits = 0x8080808080808080ULL;
  const uint64_t spaces = 0x2020202020202020ULL;
  while (end - next >= 8) {
    uint64_t eight;
    memcpy(&eight, next, sizeof eight);
    memcpy(put, &eight, sizeof eight);
    // A byte above 127 has its high bit set; one below 32 sets its high bit
    // when the spaces are taken away, and a borrow from it reaches only the
    // bytes after it.
    if ((eight | (eight - spaces) | (eight + run->ones)) & high_bits) break;
    next += 8;
    put += 8;
  }
  while (next < end && (unsigned)(*next - 32) <= run->last) *put++ = *next++;
  return next;
}

// Copies the bytes from |next| (up to |end|) to |put| as long as |run|
// passes them, sixteen at a time where SSE2 is there, passing tabs too,
// which lines hold often, and the line ends (13) that open an ordinary line
// whose first byte is no space: the PC's line end is as long as the
// calculator's line end and that line's marker (a space), so "\r " turns
// into "\r\n" where it stands. A line end at a block's last byte, whose
// marker is in the next block, stops the run, and so does every line end
// among the last bytes (fewer than 18), which are copied eight at a time.
// Returns the first byte that it does not pass, or |end|.
static inline const unsigned char* copy_text_run(const PrintableRun* run, const unsigned char* next,
                                                 const unsigned char* end, unsigned char* put) {
#ifdef BYTE_RUNS_SSE2
  // Held apart from |run|, which the stores might reach for all the compiler
  // knows.
  const __m128i shift = run->shift;
  const __m128i bound = run->bound;
  const __m128i tab = run->tab;
  const __m128i returns = _mm_set1_epi8(13);
  const __m128i spaces = _mm_set1_epi8(' ');
  const __m128i line_feeds = _mm_set1_epi8(10);
  const __m128i but_last = _mm_srli_si128(_mm_set1_epi8(-1), 1);
  for (; end - next >= 18; next += 16, put += 16) {
    __m128i block = _mm_loadu_si128((const __m128i*)next);
    __m128i markers = _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i*)(next + 1)), spaces);
    __m128i indented = _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i*)(next + 2)), spaces);
    __m128i ends = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(block, returns), but_last),
                                 _mm_andnot_si128(indented, markers));
    __m128i feeds = _mm_slli_si128(ends, 1);
    _mm_storeu_si128((__m128i*)put, _mm_or_si128(_mm_andnot_si128(feeds, block),
                                                 _mm_and_si128(feeds, line_feeds)));
    __m128i shifted = _mm_add_epi8(block, shift);
    __m128i outside =
        _mm_andnot_si128(_mm_cmpeq_epi8(shifted, tab), _mm_cmplt_epi8(shifted, bound));
    unsigned marks = (unsigned)_mm_movemask_epi8(_mm_andnot_si128(ends, outside));
    if (marks) return next + __builtin_ctz(marks);
  }
#endif
  return copy_printable_run_in_eights(run, next, end, put);
}

// ---- The sum of a text area ---------------------------------------------------------

// The sum of the |count| bytes at |bytes|, eight at a time: each two
// neighbours added in one of four 16-bit lanes, and the four lanes added by
// one multiplication into the top lane (at most 8 * 255, which fits it).
static inline unsigned long sum_of_bytes_in_eights(const unsigned char* bytes, long count) {
  const uint64_t low_bytes = 0x00FF00FF00FF00FFULL;
  unsigned long sum = 0;
  long at = 0;
  for (; count - at >= 8; at += 8) {
    uint64_t eight;
    memcpy(&eight, bytes + at, sizeof eight);
    uint64_t pairs = (eight & low_bytes) + ((eight >> 8) & low_bytes);
    sum += (unsigned long)((pairs * 0x0001000100010001ULL) >> 48);
  }
  for (; at < count; ++at) sum += bytes[at];
  return sum;
}

// The same, sixteen at a time where SSE2 is there (each half of a block
// summed by one instruction).
static inline unsigned long sum_of_bytes(const unsigned char* bytes, long count) {
  unsigned long sum = 0;
  long at = 0;
#ifdef BYTE_RUNS_SSE2
  __m128i sums = _mm_setzero_si128();
  for (; count - at >= 16; at += 16)
    sums = _mm_add_epi64(
        sums, _mm_sad_epu8(_mm_loadu_si128((const __m128i*)(bytes + at)), _mm_setzero_si128()));
  uint64_t halves[2];
  _mm_storeu_si128((__m128i*)halves, sums);
  sum = (unsigned long)(halves[0] + halves[1]);
#endif
  return sum + sum_of_bytes_in_eights(bytes + at, count - at);
}

#endif  // CONVERT_BYTE_RUNS_H
