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

#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace {

// ICU takes 32-bit lengths; longer input goes to it in pieces.
constexpr size_t kIcuPiece = size_t{1} << 20;
constexpr size_t kBlock = 16;

bool isContinuation(char byte) { return (static_cast<uint8_t>(byte) & 0xC0) == 0x80; }

// Widens the ASCII run at the start of [src, src + n) into dst; returns its length.
size_t widenAscii(const char* src, size_t n, PA_Unichar* dst) {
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
// number of units written, or kMalformed.
constexpr size_t kMalformed = static_cast<size_t>(-1);

size_t fromUTF8(const char* src, size_t n, PA_Unichar* dst) {
    size_t in = 0, out = 0;
    while (in < n) {
        size_t ascii = widenAscii(src + in, n - in, dst + out);
        in += ascii;
        out += ascii;
        if (in == n) break;
        // A piece never ends inside a well-formed sequence; in malformed input
        // ICU rejects the piece that holds the fault.
        size_t end = std::min(n, in + kIcuPiece);
        for (int back = 0; end < n && back < 3 && isContinuation(src[end]); ++back) --end;
        int32_t length = static_cast<int32_t>(end - in);
        int32_t written = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strFromUTF8(dst + out, length, &written, src + in, length, &status);
        if (U_FAILURE(status)) return kMalformed;
        in = end;
        out += static_cast<size_t>(written);
    }
    return out;
}

constexpr size_t kNone = static_cast<size_t>(-1);
constexpr size_t kPiece = 2048;

// Appends the ASCII bytes at the start of [src, src + n) to `out`, widened,
// through a small piece on the stack (no zero-filled room); notes the first
// zero byte among them in `zero`. Answers how many bytes were taken.
size_t appendAscii(const char* src, size_t n, CUTF16String& out, size_t& zero) {
    PA_Unichar piece[kPiece];
    size_t done = 0;
    while (done < n) {
        const char* in = src + done;
        const size_t m = std::min(kPiece, n - done);
        size_t k = 0;
#if defined(__SSE2__)
        const __m128i nothing = _mm_setzero_si128();
        for (; m - k >= 16; k += 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k));
            if (_mm_movemask_epi8(v)) break;
            if (zero == kNone)
                if (int zeros = _mm_movemask_epi8(_mm_cmpeq_epi8(v, nothing)))
                    zero = done + k + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(zeros)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(piece + k), _mm_unpacklo_epi8(v, nothing));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(piece + k + 8), _mm_unpackhi_epi8(v, nothing));
        }
#endif
        for (; k < m && !(static_cast<uint8_t>(in[k]) & 0x80); ++k) {
            if (in[k] == 0 && zero == kNone) zero = done + k;
            piece[k] = static_cast<uint8_t>(in[k]);
        }
        out.append(piece, k);
        done += k;
        if (k < m) break;
    }
    return done;
}

// The same the other way: the ASCII units at the start, narrowed.
size_t appendAscii(const PA_Unichar* src, size_t n, CUTF8String& out) {
    char piece[kPiece];
    size_t done = 0;
    while (done < n) {
        const PA_Unichar* in = src + done;
        const size_t m = std::min(kPiece, n - done);
        size_t k = 0;
#if defined(__SSE2__)
        const __m128i nonAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
        for (; m - k >= 16; k += 16) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k + 8));
            __m128i high = _mm_and_si128(_mm_or_si128(a, b), nonAscii);
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xFFFF) break;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(piece + k), _mm_packus_epi16(a, b));
        }
#endif
        for (; k < m && in[k] < 0x80; ++k) piece[k] = static_cast<char>(in[k]);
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
    converted.reserve(length);
    size_t zero = kNone;
    const size_t ascii = appendAscii(bytes, length, converted, zero);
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
        PA_Unichar* room = converted.data();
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

void convertUTF16ToUTF8(const PA_Unichar* units, size_t length, CUTF8String& out) {
    CUTF8String converted;
    converted.reserve(length);
    size_t in = appendAscii(units, length, converted);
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
