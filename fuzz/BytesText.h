// Shared by the hex and base64 targets: the text to decode, made from the
// input as a host text, and the plain decoders written from the rules of the
// two text forms, one character at a time.
#pragma once

#include <optional>
#include <string>

#include "C_BLOB.h"
#include "C_TEXT.h"
#include "FuzzSupport.h"
#include "processes/Processes.h"

namespace pwfuzz {

// Input: a mode byte (bit 0: the text's units are 16-bit little-endian pairs,
// else one unit per byte, so that ASCII is common; bit 1: the buffer already
// holds two bytes), then the text.
struct DecodeCase {
    std::u16string units;
    bool prefilled = false;

    explicit DecodeCase(Input& in) {
        uint8_t mode = in.byte();
        prefilled = mode & 2;
        if (mode & 1) {
            units = in.restUnits();
        } else {
            for (char c : in.rest()) units.push_back(static_cast<uint8_t>(c));
        }
    }
};

// The text as the decoders see it: its UTF-8 bytes.
inline std::string utf8Of(const C_TEXT& text) {
    CUTF8String bytes;
    text.copyUTF8String(bytes);
    return bytes;
}

inline std::string blobBytes(const C_BLOB& blob) {
    return blob.getBytesPtr() ? std::string(reinterpret_cast<const char*>(blob.getBytesPtr()), blob.getBytesLength())
                              : std::string();
}

// One decode of a case: its text read from a host text, as a command would,
// then decoded into `blob`, which first holds "xy" when the case says so.
struct Decoding {
    std::string utf8;  // the text's UTF-8 bytes, what the decoder reads
    std::string old;   // what the buffer held before
    uint64_t yields = 0;
};

inline Decoding decodeInto(const DecodeCase& input, C_BLOB& blob, void (C_BLOB::*decode)(C_TEXT*)) {
    pwhost::Call call;
    call.addText(input.units);
    C_TEXT text;
    text.fromParamAtIndex(call.parameters(), 1);
    Decoding d{utf8Of(text), input.prefilled ? "xy" : "", 0};
    blob.setBytes(reinterpret_cast<const uint8_t*>(d.old.data()), static_cast<uint32_t>(d.old.size()));
    const uint64_t before = pwhost::yieldCalls();
    (blob.*decode)(&text);
    d.yields = pwhost::yieldCalls() - before;
    return d;
}

// Hexadecimal: digits of either case; space, hyphen and colon are skipped
// (even between the two digits of a byte); anything else fails; an odd last
// digit is dropped. `read` is how many bytes were looked at.
struct Decoded {
    std::optional<std::string> bytes;  // nothing when the text failed
    size_t read = 0;
};

inline Decoded referenceHex(const std::string& text) {
    Decoded d;
    std::string out;
    int pending = -1;
    for (unsigned char c : text) {
        ++d.read;
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c == ' ' || c == '-' || c == ':') continue;
        else return d;
        if (pending < 0) {
            pending = v;
        } else {
            out += static_cast<char>(pending * 16 + v);
            pending = -1;
        }
    }
    d.bytes = out;
    return d;
}

// Base64: the standard alphabet; "=" and the six whitespace characters are
// skipped wherever they stand; anything else fails; leftover bits are dropped.
inline Decoded referenceB64(const std::string& text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    Decoded d;
    std::string out;
    uint32_t accumulator = 0;
    unsigned k = 0;
    for (unsigned char c : text) {
        ++d.read;
        if (c == '=' || c == ' ' || (c >= '\t' && c <= '\r')) continue;
        size_t v = c < 128 ? alphabet.find(static_cast<char>(c)) : std::string::npos;
        if (v == std::string::npos) return d;
        accumulator = (accumulator << 6) | static_cast<uint32_t>(v);
        if (k + 6 < 8) {
            k += 6;
        } else {
            k -= 2;
            out += static_cast<char>((accumulator >> k) & 255);
        }
    }
    d.bytes = out;
    return d;
}

}  // namespace pwfuzz
