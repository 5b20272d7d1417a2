#include "Base64Blocks.h"

#include <cstdint>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define PELLWICK_SSSE3_BLOCKS 1
#include <cpuid.h>
#include <tmmintrin.h>
#endif

#ifdef PELLWICK_SSSE3_BLOCKS

namespace {

// Asked of the processor once, on the first conversion that could use it.
// __builtin_cpu_supports would instead bring in the compiler runtime's probe
// of every feature, run when the plug-in is loaded, by every process that
// loads it.
bool hasSSSE3() {
    static const bool has = [] {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_SSSE3) != 0;
    }();
    return has;
}

// The 6-bit values of 12 bytes, one to a byte, in the order of the characters.
__attribute__((target("ssse3"))) __m128i sextets(__m128i bytes) {
    // Each group of three bytes a b c as b a c b in a 32-bit lane ...
    __m128i in = _mm_shuffle_epi8(bytes, _mm_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1));
    // ... whose four sextets the multiplications move to the lane's bytes.
    __m128i first = _mm_mulhi_epu16(_mm_and_si128(in, _mm_set1_epi32(0x0FC0FC00)), _mm_set1_epi32(0x04000040));
    __m128i second = _mm_mullo_epi16(_mm_and_si128(in, _mm_set1_epi32(0x003F03F0)), _mm_set1_epi32(0x01000010));
    return _mm_or_si128(first, second);
}

// Each value 0..63 plus the distance to its character: A-Z, a-z, 0-9, +, /.
__attribute__((target("ssse3"))) __m128i alphabetOf(__m128i values) {
    const __m128i offsets = _mm_setr_epi8(65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0);
    __m128i range = _mm_subs_epu8(values, _mm_set1_epi8(51));  // 0 below 52, then 1..12
    range = _mm_sub_epi8(range, _mm_cmpgt_epi8(values, _mm_set1_epi8(25)));  // +1 from 26 on
    return _mm_add_epi8(values, _mm_shuffle_epi8(offsets, range));
}

__attribute__((target("ssse3"))) size_t encodeSSSE3(const uint8_t* in, size_t length, char16_t* out) {
    const __m128i zero = _mm_setzero_si128();
    size_t i = 0;
    for (; length - i >= 16; i += 12, out += 16) {
        __m128i chars = alphabetOf(sextets(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i))));
        // ASCII widened to UTF-16: each character with a zero byte above it.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(chars, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(chars, zero));
    }
    return i;
}

__attribute__((target("ssse3"))) size_t decodeSSSE3(const uint8_t* in, size_t length, uint8_t* out) {
    // A character is in the alphabet when the class bits of its low nibble
    // and those of its high nibble have nothing in common.
    const __m128i lowClasses = _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                             0x1B, 0x1B, 0x1B, 0x1A);
    const __m128i highClasses = _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                              0x10, 0x10, 0x10, 0x10);
    // What to add to a character of each high nibble ('/' apart) for its value.
    const __m128i shifts = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i slash = _mm_set1_epi8(0x2F);
    size_t i = 0;
    for (; length - i >= 16; i += 16, out += 12) {
        __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        __m128i high = _mm_and_si128(_mm_srli_epi32(chars, 4), slash);  // the high nibble (bit 5 is ignored)
        __m128i low = _mm_and_si128(chars, slash);
        __m128i clash = _mm_and_si128(_mm_shuffle_epi8(lowClasses, low), _mm_shuffle_epi8(highClasses, high));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(clash, _mm_setzero_si128())) != 0xFFFF) break;
        __m128i shift = _mm_shuffle_epi8(shifts, _mm_add_epi8(_mm_cmpeq_epi8(chars, slash), high));
        __m128i values = _mm_add_epi8(chars, shift);
        // Two values to 12 bits, two of those to 24, then the three bytes of
        // every lane in order.
        __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140));
        __m128i lanes = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
        __m128i bytes = _mm_shuffle_epi8(lanes, _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
    }
    return i;
}

}  // namespace

size_t encodeBase64Blocks(const uint8_t* in, size_t length, char16_t* out) {
    return hasSSSE3() ? encodeSSSE3(in, length, out) : 0;
}

size_t decodeBase64Blocks(const uint8_t* in, size_t length, uint8_t* out) {
    return hasSSSE3() ? decodeSSSE3(in, length, out) : 0;
}

#else

size_t encodeBase64Blocks(const uint8_t*, size_t, char16_t*) { return 0; }
size_t decodeBase64Blocks(const uint8_t*, size_t, uint8_t*) { return 0; }

#endif
