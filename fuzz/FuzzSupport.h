// What every fuzz target shares: the plug-in's code linked in, given the
// stand-in host's callback once as the host's initialisation would, and
// checks that end the run with a message (libFuzzer keeps the input).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Host.h"

namespace pwfuzz {

inline void initialisePlugin() {
    static const bool done = [] {
        PackInitBlock init = pwhost::initBlock();
        FourDPackex(kInitPlugin, &init, nullptr, nullptr);
        if (init.fSupportedVersion != kPA_APIVersion) {
            std::fprintf(stderr, "the plug-in answered API version %d\n", static_cast<int>(init.fSupportedVersion));
            std::abort();
        }
        return true;
    }();
    (void)done;
}

[[noreturn]] inline void fail(const char* file, int line, const char* what, const std::string& detail) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n%s\n", file, line, what, detail.c_str());
    std::abort();
}

#define FUZZ_CHECK(condition, detail) \
    do {                              \
        if (!(condition)) ::pwfuzz::fail(__FILE__, __LINE__, #condition, (detail)); \
    } while (0)

// The host's ledger, checked around one input: whatever the input did, the
// host must get back all it handed out, and see no misuse.
class LedgerGuard {
public:
    LedgerGuard() : before_(pwhost::ledger().snapshot()) {}
    ~LedgerGuard() {
        if (!pwhost::ledger().balancedSince(before_)) fail(__FILE__, __LINE__, "ledger balanced", pwhost::ledger().describe());
    }
    LedgerGuard(const LedgerGuard&) = delete;
    LedgerGuard& operator=(const LedgerGuard&) = delete;

private:
    pwhost::Ledger::Snapshot before_;
};

// Hex dump for messages.
inline std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}
inline std::string hex(std::u16string_view units) {
    std::string out;
    char buf[8];
    for (char16_t u : units) {
        std::snprintf(buf, sizeof buf, "%04x ", static_cast<unsigned>(u));
        out += buf;
    }
    return out;
}

// Reads the input front to back; past the end it gives zeros.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t u16() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
    uint32_t u32() { return static_cast<uint32_t>(u16()) | (static_cast<uint32_t>(u16()) << 16); }
    std::string bytes(size_t n) {
        n = std::min(n, size_ - pos_);
        std::string out(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n;
        return out;
    }
    std::string rest() { return bytes(size_ - pos_); }
    std::u16string units(size_t n) {
        std::u16string out;
        while (n-- > 0 && size_ - pos_ >= 2) out.push_back(static_cast<char16_t>(u16()));
        return out;
    }
    std::u16string restUnits() { return units(size_); }
    size_t left() const { return size_ - pos_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace pwfuzz
