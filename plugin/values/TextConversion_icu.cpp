// Conversions with ICU, following the macOS build's rules: malformed UTF-8
// changes nothing, UTF-8 to UTF-16 ends at the first U+0000, UTF-16 to UTF-8
// keeps U+0000 and ends at the first unpaired surrogate. A byte-order mark is
// converted like any other character.
#include "TextConversion.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace {

constexpr size_t kBlock = 16;

// Widens the ASCII run at the start of [src, src + n) into dst; returns its length.
size_t widenAsciiRun(const char* src, size_t n, char16_t* dst) {
    size_t i = 0;
    for (; n - i >= kBlock; i += kBlock) {
        uint8_t any = 0;
        for (size_t k = 0; k < kBlock; ++k) any |= static_cast<uint8_t>(src[i + k]);
        if (any & 0x80) break;
        for (size_t k = 0; k < kBlock; ++k) dst[i + k] = static_cast<uint8_t>(src[i + k]);
    }
    for (; i < n && !(static_cast<uint8_t>(src[i]) & 0x80); ++i) dst[i] = static_cast<uint8_t>(src[i]);
    return i;
}

// Converts all n bytes into dst, which has room for n units. Answers the
// number of units written, or kMalformed. ICU's own macros judge each
// multi-byte sequence (overlong forms, surrogates and code points past
// U+10FFFF are malformed), so the plug-in needs ICU's headers only.
constexpr size_t kMalformed = static_cast<size_t>(-1);

size_t fromUTF8(const char* src, size_t n, char16_t* dst) {
    size_t in = 0, out = 0;
    while (in < n) {
        size_t ascii = widenAsciiRun(src + in, n - in, dst + out);
        in += ascii;
        out += ascii;
        if (in == n) break;
        UChar32 c;
        U8_NEXT(src, in, n, c);
        if (c < 0) return kMalformed;
        U16_APPEND_UNSAFE(dst, out, c);
    }
    return out;
}

constexpr size_t kNone = static_cast<size_t>(-1);

// Widens the ASCII bytes at the start of [src, src + n) into dst and answers
// how many there are; notes the place of the first zero among them in
// `zero` (kNone when there is none).
size_t widenAscii(const char* src, size_t n, char16_t* dst, size_t& zero) {
    size_t k = 0;
#if defined(__SSE2__)
    const __m128i nothing = _mm_setzero_si128();
    for (; n - k >= 16; k += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k));
        if (_mm_movemask_epi8(v)) break;
        if (zero == kNone)
            if (int zeros = _mm_movemask_epi8(_mm_cmpeq_epi8(v, nothing)))
                zero = k + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(zeros)));
        __m128i low = _mm_unpacklo_epi8(v, nothing), high = _mm_unpackhi_epi8(v, nothing);
        auto* at = reinterpret_cast<__m128i*>(dst + k);
        _mm_storeu_si128(at, low);
        _mm_storeu_si128(at + 1, high);
    }
#endif
    for (; k < n && !(static_cast<uint8_t>(src[k]) & 0x80); ++k) {
        if (src[k] == 0 && zero == kNone) zero = k;
        dst[k] = static_cast<uint8_t>(src[k]);
    }
    return k;
}

// The same the other way: narrows the ASCII units at the start.
size_t narrowAscii(const char16_t* src, size_t n, char* dst) {
    size_t k = 0;
#if defined(__SSE2__)
    const __m128i nonAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
    for (; n - k >= 16; k += 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k + 8));
        __m128i high = _mm_and_si128(_mm_or_si128(a, b), nonAscii);
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xFFFF) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), _mm_packus_epi16(a, b));
    }
#endif
    for (; k < n && src[k] < 0x80; ++k) dst[k] = static_cast<char>(src[k]);
    return k;
}

// Starts `out` with the ASCII at the start of [src, src + n), converted through a
// stack piece so that no room is zero-filled; answers how many units or bytes it took.
template <typename String, typename Source, typename Convert>
size_t startWithAscii(String& out, const Source* src, size_t n, Convert convert) {
    constexpr size_t kPiece = 2048;
    out.reserve(n);
    typename String::value_type piece[kPiece];
    size_t done = 0;
    while (done < n) {
        const size_t m = std::min(kPiece, n - done);
        const size_t k = convert(src + done, m, piece, done);
        out.append(piece, k);
        done += k;
        if (k < m) break;
    }
    return done;
}

// Text of multi-byte characters leaves much of the room unused.
template <typename S>
void shrinkIfMostlyUnused(S& s) {
    if (s.capacity() / 2 > s.size()) s.shrink_to_fit();
}

}  // namespace

void convertUTF8ToUTF16(const char* bytes, size_t length, CUTF16String& out) {
    if (length == 0) {
        out.clear();
        return;
    }
    // A UTF-8 byte never yields more than one UTF-16 unit. The result is built
    // apart so that malformed input leaves `out` alone. ASCII, the common
    // case, is widened in one pass.
    CUTF16String converted;
    size_t zero = kNone;
    const size_t ascii = startWithAscii(converted, bytes, length,
                                        [&](const char* src, size_t n, char16_t* dst, size_t at) {
                                            size_t found = kNone;
                                            size_t k = widenAscii(src, n, dst, found);
                                            if (zero == kNone && found != kNone) zero = at + found;
                                            return k;
                                        });
    // A zero byte is U+0000 and nothing else; the text ends there, but the
    // bytes after it must still be well-formed, so they are converted too
    // into the unused room and then dropped.
    if (zero == kNone && ascii < length) {
        const void* found = std::memchr(bytes + ascii, 0, length - ascii);
        if (found) zero = static_cast<size_t>(static_cast<const char*>(found) - bytes);
    }
    const size_t cut = zero == kNone ? length : zero;
    size_t kept = std::min(cut, ascii);
    if (ascii < length) {
        converted.resize(length);
        char16_t* room = converted.data();
        if (cut > ascii) {
            size_t more = fromUTF8(bytes + ascii, cut - ascii, room + ascii);
            if (more == kMalformed) return;
            kept = ascii + more;
        }
        const size_t checkFrom = std::max(cut, ascii);
        if (checkFrom < length && fromUTF8(bytes + checkFrom, length - checkFrom, room + kept) == kMalformed) return;
    }
    converted.resize(kept);
    shrinkIfMostlyUnused(converted);
    out = std::move(converted);
}

void convertUTF16ToUTF8(const char16_t* units, size_t length, CUTF8String& out) {
    CUTF8String converted;
    size_t in = startWithAscii(converted, units, length,
                               [](const char16_t* src, size_t n, char* dst, size_t) {
                                   return narrowAscii(src, n, dst);
                               });
    if (in < length) {
        // One unit never needs more than three bytes (a pair of two needs four).
        size_t o = converted.size();
        converted.resize(o + (length - in) * 3);
        uint8_t* dst = reinterpret_cast<uint8_t*>(converted.data());
        while (in < length) {
            if (length - in >= kBlock) {
                uint16_t any = 0;
                for (size_t k = 0; k < kBlock; ++k) any |= units[in + k];
                if (!(any & 0xFF80)) {
                    for (size_t k = 0; k < kBlock; ++k) dst[o + k] = static_cast<uint8_t>(units[in + k]);
                    in += kBlock;
                    o += kBlock;
                    continue;
                }
            }
            // At least a block's worth unit by unit before looking for ASCII again.
            bool stopped = false;
            for (size_t blockEnd = std::min(length, in + kBlock); in < blockEnd;) {
                UChar32 c;
                U16_NEXT(units, in, length, c);
                if (U_IS_SURROGATE(c)) {
                    stopped = true;
                    break;
                }
                U8_APPEND_UNSAFE(dst, o, c);
            }
            if (stopped) break;
        }
        converted.resize(o);
    }
    shrinkIfMostlyUnused(converted);
    out = std::move(converted);
}
