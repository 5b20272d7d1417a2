// The hexadecimal and base64 text forms of a byte buffer: our own codecs.
//
// Every conversion yields to the host (PA_YieldAbsolute) once per input
// unit (a byte of the buffer, or a UTF-8 byte of the text). The units are
// handled in runs, and a run's yields are made together: before the run in
// the encoders, and in the decoders once the run is read, so that a decode
// that stops at a stray character has yielded exactly once per character it
// read, that one included. Each conversion is one pass. The
// encoders' texts are ASCII, so they are written straight into the text's
// UTF-16 units, made once at their final length (C++20 cannot size a string
// without filling it) and handed to the C_TEXT without a copy.
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Base64Blocks.h"
#include "CBytes.h"
#include "C_TEXT.h"

namespace {

// Units per run: the yields of a run come within microseconds of each
// other, and a run's decoded bytes fit in a buffer on the stack.
constexpr size_t kRun = 3 * 1024;

constexpr uint64_t kMaxLength = std::numeric_limits<uint32_t>::max();

// The yields of `units` input units.
void yieldFor(size_t units) {
    for (size_t i = 0; i < units; ++i) PA_YieldAbsolute();
}

// --- base64 -----------------------------------------------------------------

constexpr std::u16string_view kAlphabet = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int8_t kNotInAlphabet = 64;

// Indexed by a 7-bit character code: the character's position in the
// alphabet, or 64.
constexpr std::array<int8_t, 128> kReverse = [] {
    std::array<int8_t, 128> table{};
    table.fill(kNotInAlphabet);
    for (size_t i = 0; i < kAlphabet.size(); ++i) table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
    return table;
}();

// The two characters of every 12-bit value, so three bytes take two lookups.
constexpr std::array<std::array<char16_t, 2>, 4096> kAlphabetPairs = [] {
    std::array<std::array<char16_t, 2>, 4096> table{};
    for (size_t v = 0; v < table.size(); ++v) table[v] = {kAlphabet[v >> 6], kAlphabet[v & 63]};
    return table;
}();

// For reading four characters at once: each character's value already in
// its place of the 24 bits the four make, or kNoValue for a character
// outside the alphabet (every byte from 128 on included).
constexpr uint32_t kNoValue = 0xFF000000u;
struct ShiftedValues {
    std::array<uint32_t, 256> at[4];
};
constexpr ShiftedValues kShifted = [] {
    ShiftedValues t{};
    for (int place = 0; place < 4; ++place)
        for (size_t c = 0; c < 256; ++c) {
            int8_t v = c < 128 ? kReverse[c] : kNotInAlphabet;
            t.at[place][c] = v == kNotInAlphabet ? kNoValue : uint32_t(v) << (18 - 6 * place);
        }
    return t;
}();

uint32_t fourValues(const uint8_t* in) {
    return kShifted.at[0][in[0]] | kShifted.at[1][in[1]] | kShifted.at[2][in[2]] | kShifted.at[3][in[3]];
}

bool isSkippedInBase64(uint8_t c) {
    return c == '=' || c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

uint64_t load64(const uint8_t* at) {
    uint64_t w;
    std::memcpy(&w, at, sizeof w);
    return w;
}

uint64_t bigEndian64(const uint8_t* at) { return __builtin_bswap64(load64(at)); }

// Encodes `length` bytes, a multiple of 3, into 4/3 as many characters:
// whole blocks first, then six bytes at a time through one 8-byte load while
// 8 are there to read.
void encodeGroups(const uint8_t* in, size_t length, char16_t* out) {
    size_t i = encodeBase64Blocks(in, length, out);
    out += i / 3 * 4;
    constexpr size_t kPair = sizeof kAlphabetPairs[0];
    for (; i + 8 <= length; i += 6, out += 8) {
        uint64_t w = bigEndian64(in + i);
        std::memcpy(out, kAlphabetPairs[w >> 52].data(), kPair);
        std::memcpy(out + 2, kAlphabetPairs[(w >> 40) & 0xFFF].data(), kPair);
        std::memcpy(out + 4, kAlphabetPairs[(w >> 28) & 0xFFF].data(), kPair);
        std::memcpy(out + 6, kAlphabetPairs[(w >> 16) & 0xFFF].data(), kPair);
    }
    for (; i < length; i += 3, out += 4) {
        uint32_t v = uint32_t{in[i]} << 16 | uint32_t{in[i + 1]} << 8 | in[i + 2];
        std::memcpy(out, kAlphabetPairs[v >> 12].data(), kPair);
        std::memcpy(out + 2, kAlphabetPairs[v & 0xFFF].data(), kPair);
    }
}

// --- hexadecimal ------------------------------------------------------------

constexpr std::string_view kHexDigitSet = "0123456789ABCDEFabcdef -:";
constexpr size_t kFirstLowercase = 16;
constexpr size_t kFirstSeparator = 22;
constexpr uint8_t kNotInSet = 0xFF;
constexpr uint8_t kSeparator = 0x10;

// Every byte's place in the digit set: its digit value, kSeparator, or
// kNotInSet (the zero byte included).
constexpr std::array<uint8_t, 256> kHexValue = [] {
    std::array<uint8_t, 256> table{};
    table.fill(kNotInSet);
    for (size_t position = 0; position < kHexDigitSet.size(); ++position) {
        uint8_t value = position < kFirstLowercase   ? static_cast<uint8_t>(position)
                        : position < kFirstSeparator ? static_cast<uint8_t>(position - 6)
                                                     : kSeparator;
        table[static_cast<uint8_t>(kHexDigitSet[position])] = value;
    }
    return table;
}();

constexpr std::array<std::array<char16_t, 2>, 256> kHexPairs = [] {
    constexpr std::u16string_view digits = u"0123456789abcdef";
    std::array<std::array<char16_t, 2>, 256> table{};
    for (size_t b = 0; b < table.size(); ++b) table[b] = {digits[b >> 4], digits[b & 15]};
    return table;
}();

// For reading a byte's two digits at once: the first digit's value times 16
// and the second's, kNoDigit for a separator or a character outside the set.
constexpr uint16_t kNoDigit = 0x100;
struct DigitValues {
    std::array<uint16_t, 256> first, second;
};
constexpr DigitValues kDigits = [] {
    DigitValues t{};
    for (size_t c = 0; c < 256; ++c) {
        bool digit = kHexValue[c] < 16;
        t.first[c] = digit ? static_cast<uint16_t>(kHexValue[c] << 4) : kNoDigit;
        t.second[c] = digit ? kHexValue[c] : kNoDigit;
    }
    return t;
}();

// Sixteen bytes as thirty-two lowercase digits, in UTF-16 units.
void hexOf16(const uint8_t* in, char16_t* out) {
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi8(0x0F);
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    __m128i high = _mm_and_si128(_mm_srli_epi16(v, 4), low);
    __m128i digitsInOrder[2] = {_mm_unpacklo_epi8(high, _mm_and_si128(v, low)),
                                _mm_unpackhi_epi8(high, _mm_and_si128(v, low))};
    const __m128i zero = _mm_setzero_si128();
    for (int half = 0; half < 2; ++half) {
        __m128i d = digitsInOrder[half];
        __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(d, _mm_set1_epi8(9)), _mm_set1_epi8('a' - '0' - 10));
        __m128i chars = _mm_add_epi8(_mm_add_epi8(d, _mm_set1_epi8('0')), letters);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * half), _mm_unpacklo_epi8(chars, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * half + 8), _mm_unpackhi_epi8(chars, zero));
    }
#else
    for (int i = 0; i < 16; ++i) std::memcpy(out + 2 * i, kHexPairs[in[i]].data(), sizeof kHexPairs[0]);
#endif
}

}  // namespace

void CBytes::toHexText(C_TEXT* text) {
    if (!text) return;
    const size_t n = bytes_.size();
    // Made once at its final length; every unit is then written.
    CUTF16String hex(2 * n, u'0');
    for (size_t done = 0; done < n;) {
        size_t count = std::min(kRun, n - done);
        yieldFor(count);
        const uint8_t* in = bytes_.data() + done;
        char16_t* out = hex.data() + 2 * done;
        size_t i = 0;
        for (; count - i >= 16; i += 16) hexOf16(in + i, out + 2 * i);
        for (; i < count; ++i) std::memcpy(out + 2 * i, kHexPairs[in[i]].data(), sizeof kHexPairs[0]);
        done += count;
    }
    text->setUTF16String(std::move(hex));
}

void CBytes::fromHexText(C_TEXT* text) {
    if (!text) return;
    bytes_.clear();
    CUTF8String hex;
    text->copyUTF8String(hex);
    if (hex.empty()) return;
    if (hex.size() / 2 > kMaxLength) throw std::bad_alloc();
    bytes_.reserve(hex.size() / 2);
    const auto* in = reinterpret_cast<const uint8_t*>(hex.data());
    const size_t n = hex.size();
    uint8_t decoded[kRun];
    int pending = -1;  // the first digit of a byte, while its second is awaited
    for (size_t done = 0; done < n;) {
        const size_t end = done + std::min(kRun, n - done);
        size_t i = done, out = 0;
        bool stray = false;
        while (i < end) {
            // Eight digits give four bytes.
            if (pending < 0 && end - i >= 8) {
                uint16_t b[4], any = 0;
                for (int k = 0; k < 4; ++k) any |= b[k] = kDigits.first[in[i + 2 * k]] | kDigits.second[in[i + 2 * k + 1]];
                if (!(any & kNoDigit)) {
                    for (int k = 0; k < 4; ++k) decoded[out + k] = static_cast<uint8_t>(b[k]);
                    out += 4;
                    i += 8;
                    continue;
                }
            }
            uint8_t hi = kHexValue[in[i]];
            if (pending < 0 && hi < 16 && i + 1 < end) {
                uint8_t lo = kHexValue[in[i + 1]];
                if (lo < 16) {
                    decoded[out++] = static_cast<uint8_t>(hi << 4 | lo);
                    i += 2;
                    continue;
                }
            }
            ++i;
            if (hi == kNotInSet) {
                stray = true;
                break;
            }
            if (hi == kSeparator) continue;  // also between the two digits of a byte
            if (pending < 0) {
                pending = hi;
            } else {
                decoded[out++] = static_cast<uint8_t>(pending << 4 | hi);
                pending = -1;
            }
        }
        yieldFor(i - done);
        if (stray) {
            bytes_.clear();
            return;
        }
        bytes_.insert(bytes_.end(), decoded, decoded + out);  // within the room reserved
        done = end;
    }
    // An odd digit at the end is dropped.
}

void CBytes::toB64Text(C_TEXT* text) {
    if (!text) return;
    const size_t n = bytes_.size();
    // Made once at its final length; the places not written keep the padding.
    CUTF16String b64((n + 2) / 3 * 4, u'=');
    char16_t* out = b64.data();
    for (size_t done = 0; done < n;) {
        size_t count = std::min(kRun, n - done);  // a multiple of 3 but for the last run
        yieldFor(count);
        size_t groups = count / 3 * 3;
        encodeGroups(bytes_.data() + done, groups, out);
        out += groups / 3 * 4;
        done += groups;
        if (groups < count) {
            // One or two bytes left: their bits, filled up with zero bits to
            // whole characters.
            uint32_t bits = uint32_t{bytes_[done]} << 16;
            if (count - groups == 2) bits |= uint32_t{bytes_[done + 1]} << 8;
            *out++ = kAlphabet[bits >> 18];
            *out++ = kAlphabet[(bits >> 12) & 63];
            if (count - groups == 2) *out++ = kAlphabet[(bits >> 6) & 63];
            done = n;
        }
    }
    text->setUTF16String(std::move(b64));
}

void CBytes::fromB64Text(C_TEXT* text) {
    if (!text) return;
    CUTF8String b64;
    text->copyUTF8String(b64);
    const size_t n = b64.size();
    if (n == 0) return;
    const size_t old = bytes_.size();
    // Room for the most the text can give, taken before anything is appended
    // so that running out of memory leaves the buffer as it was.
    if (old + uint64_t{n} / 4 * 3 + 2 > kMaxLength) throw std::bad_alloc();
    bytes_.reserve(old + n / 4 * 3 + 2);
    const auto* in = reinterpret_cast<const uint8_t*>(b64.data());
    uint8_t decoded[kRun];  // a run gives at most 3/4 of its length, so blocks may write past their bytes
    // Only the low bits matter: never more than 6 are pending.
    uint64_t accumulator = 0;
    unsigned pendingBits = 0;
    for (size_t done = 0; done < n;) {
        const size_t end = done + std::min(kRun, n - done);
        size_t i = done, out = 0;
        bool stray = false;
        while (i < end) {
            if (pendingBits == 0 && end - i >= 16) {
                size_t used = decodeBase64Blocks(in + i, end - i, decoded + out);
                if (used) {
                    i += used;
                    out += used / 16 * 12;
                    continue;
                }
            }
            // Eight characters of the alphabet give six bytes, whatever bits
            // are pending, and leave as many pending.
            if (end - i >= 8) {
                uint32_t first = fourValues(in + i), second = fourValues(in + i + 4);
                if (!((first | second) & kNoValue)) {
                    accumulator = (accumulator << 48) | uint64_t{first} << 24 | second;
                    // The six bytes in order, and two more that the next bytes overwrite.
                    uint64_t inOrder = __builtin_bswap64((accumulator >> pendingBits) << 16);
                    std::memcpy(decoded + out, &inOrder, sizeof inOrder);
                    out += 6;
                    i += 8;
                    continue;
                }
            }
            uint8_t c = in[i++];
            if (isSkippedInBase64(c)) continue;  // padding and whitespace, wherever they stand
            if (c >= 128 || kReverse[c] == kNotInAlphabet) {
                stray = true;
                break;
            }
            accumulator = (accumulator << 6) | static_cast<uint64_t>(kReverse[c]);
            if (pendingBits + 6 < 8) {
                pendingBits += 6;
            } else {
                pendingBits -= 2;
                decoded[out++] = static_cast<uint8_t>(accumulator >> pendingBits);
            }
        }
        yieldFor(i - done);
        if (stray) {
            // The bytes the buffer held before go too.
            bytes_.clear();
            return;
        }
        bytes_.insert(bytes_.end(), decoded, decoded + out);  // within the room reserved
        done = end;
    }
    // Pending bits (fewer than 8) are dropped unchecked.
}
