// Conversions with ICU, following the macOS build's rules: malformed UTF-8
// changes nothing, UTF-8 to UTF-16 ends at the first U+0000, UTF-16 to UTF-8
// keeps U+0000 and ends at the first unpaired surrogate. A byte-order mark is
// converted like any other character.
#include "TextConversion.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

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

}  // namespace

void convertUTF8ToUTF16(const char* bytes, size_t length, CUTF16String& out) {
    if (length == 0) {
        out.clear();
        return;
    }
    // A UTF-8 byte never yields more than one UTF-16 unit. The result is built
    // apart so that malformed input leaves `out` alone.
    CUTF16String converted(length, u'\0');
    // A zero byte is U+0000 and nothing else; the text ends there, but the
    // bytes after it must still be well-formed, so they are converted too
    // into the unused room and then dropped.
    const void* zero = std::memchr(bytes, 0, length);
    size_t cut = zero ? static_cast<size_t>(static_cast<const char*>(zero) - bytes) : length;
    size_t kept = fromUTF8(bytes, cut, converted.data());
    if (kept == kMalformed) return;
    if (cut < length && fromUTF8(bytes + cut, length - cut, converted.data() + kept) == kMalformed) return;
    converted.resize(kept);
    // Text of multi-byte characters leaves much of the room unused.
    if (converted.capacity() / 2 > kept) converted.shrink_to_fit();
    out = std::move(converted);
}

void convertUTF16ToUTF8(const PA_Unichar* units, size_t length, CUTF8String& out) {
    // One unit never needs more than three bytes (a pair of two needs four).
    CUTF8String converted(length * 3, '\0');
    uint8_t* dst = reinterpret_cast<uint8_t*>(converted.data());
    size_t in = 0, o = 0;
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
    if (converted.capacity() / 2 > o) converted.shrink_to_fit();
    out = std::move(converted);
}
