/*
 * Checks an xn-- label by a round trip through Punycode: isALabelEncoding decodes what follows the
 * prefix, tests the code points, encodes them again and compares. decode and encode mirror each
 * other and share the digits, the thresholds and the bias from adapt, so a change to one needs its
 * counterpart in the other. Their overflow checks end decoding with nullopt and encoding with an
 * empty string.
 */
#include "ALabel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

// RFC 3492's parameters for IDNA.
constexpr uint32_t kBase = 36, kTmin = 1, kTmax = 26, kSkew = 38, kDamp = 700, kInitialBias = 72, kInitialN = 128;
constexpr uint32_t kMax = 0x7FFFFFFF;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

int digitOf(char c) {
    c = lower(c);
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= '0' && c <= '9') return c - '0' + 26;
    return -1;
}

char digitChar(uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

// Sets the bias for the next number from the size of the last one. For a first delta of 869 and 7
// points: 869 / 700 = 1, 1 + 1 / 7 = 1, no loop, and 36 * 1 / (1 + 38) gives bias 0.
uint32_t adapt(uint32_t delta, uint32_t points, bool first) {
    delta = first ? delta / kDamp : delta / 2;
    delta += delta / points;
    uint32_t k = 0;
    for (; delta > ((kBase - kTmin) * kTmax) / 2; k += kBase) delta /= kBase - kTmin;
    return k + (kBase - kTmin + 1) * delta / (delta + kSkew);
}

// k - bias held between 1 and 26; with bias 72, k = 72 gives 1 and k = 108 gives 26. Testing k <=
// bias first keeps the unsigned subtraction from wrapping.
uint32_t threshold(uint32_t k, uint32_t bias) {
    return k <= bias ? kTmin : k >= bias + kTmax ? kTmax : k - bias;
}

std::optional<std::vector<uint32_t>> decode(std::string_view in) {
    std::vector<uint32_t> out;
    // The last hyphen ends the ASCII part, which may hold hyphens itself; without one, everything
    // is digits.
    const size_t delimiter = in.rfind('-');
    size_t at = 0;
    if (delimiter != std::string_view::npos) {
        for (size_t i = 0; i < delimiter; ++i) out.push_back(static_cast<unsigned char>(in[i]));
        at = delimiter + 1;
    }
    uint32_t n = kInitialN, i = 0, bias = kInitialBias;
    while (at < in.size()) {
        const uint32_t old = i;
        uint32_t w = 1;
        for (uint32_t k = kBase;; k += kBase) {
            if (at >= in.size()) return std::nullopt;
            const int digit = digitOf(in[at++]);
            // Dividing the room left by w tests for overflow without causing it.
            if (digit < 0 || static_cast<uint32_t>(digit) > (kMax - i) / w) return std::nullopt;
            i += static_cast<uint32_t>(digit) * w;
            const uint32_t t = threshold(k, bias);
            if (static_cast<uint32_t>(digit) < t) break;
            if (w > kMax / (kBase - t)) return std::nullopt;
            w *= kBase - t;
        }
        const uint32_t points = static_cast<uint32_t>(out.size()) + 1;
        bias = adapt(i - old, points, old == 0);
        // i counts code points and positions at once: each full round of points raises n by one,
        // and the remainder is the place to insert. "mnchen-3ya" gives i = 869 with 7 points: n =
        // 128 + 124 = 252 (ü), at index 1.
        if (i / points > kMax - n) return std::nullopt;
        n += i / points;
        i %= points;
        out.insert(out.begin() + i, n);
        ++i;
    }
    return out;
}

std::string encode(const std::vector<uint32_t>& points) {
    std::string out;
    for (uint32_t c : points)
        if (c < 0x80) out += static_cast<char>(c);
    const uint32_t basic = static_cast<uint32_t>(out.size());
    uint32_t handled = basic;
    if (basic > 0) out += '-';
    uint32_t n = kInitialN, delta = 0, bias = kInitialBias;
    while (handled < points.size()) {
        uint32_t m = kMax;
        for (uint32_t c : points)
            if (c >= n && c < m) m = c;
        if (m - n > (kMax - delta) / (handled + 1)) return "";
        delta += (m - n) * (handled + 1);
        n = m;
        for (uint32_t c : points) {
            // Each smaller code point is already placed, so passing it moves the insertion place
            // by one.
            if (c < n && ++delta == 0) return "";
            if (c != n) continue;
            uint32_t q = delta;
            for (uint32_t k = kBase;; k += kBase) {
                const uint32_t t = threshold(k, bias);
                if (q < t) break;
                out += digitChar(t + (q - t) % (kBase - t));
                q = (q - t) / (kBase - t);
            }
            out += digitChar(q);
            bias = adapt(delta, handled + 1, handled == basic);
            delta = 0;
            ++handled;
        }
        ++delta;
        ++n;
    }
    return out;
}

bool isLetterOutsideAscii(uint32_t c) {
    // The mask drops the lowest bit, so the last two code points of each plane, such as 0x1FFFE
    // and 0x1FFFF, are both caught.
    return c >= 0xA0 && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF) && !(c >= 0xFDD0 && c <= 0xFDEF) &&
           (c & 0xFFFE) != 0xFFFE;
}

}  // namespace

bool hasALabelPrefix(std::string_view label) {
    return label.size() >= 4 && lower(label[0]) == 'x' && lower(label[1]) == 'n' && label[2] == '-' && label[3] == '-';
}

bool isALabelEncoding(std::string_view label) {
    if (!hasALabelPrefix(label)) return false;
    const std::string_view encoded = label.substr(4);
    const auto points = decode(encoded);
    if (!points || points->empty()) return false;
    bool outside = false;
    for (uint32_t c : *points) {
        if (c < 0x80) continue;
        if (!isLetterOutsideAscii(c)) return false;
        outside = true;
    }
    if (!outside) return false;
    // "xn---tda" decodes to ü, but encodes back as "tda" without the extra hyphen and is refused.
    // Case is ignored because digits decode alike in both cases, while encode writes small
    // letters.
    const std::string again = encode(*points);
    if (again.size() != encoded.size()) return false;
    for (size_t i = 0; i < again.size(); ++i)
        if (lower(again[i]) != lower(encoded[i])) return false;
    return true;
}
