// How the command line's messages and docs/commands.md write a number:
// its thousands grouped, "300,000". Header-only and free of libcrypto.
#pragma once

#include <cstdint>
#include <string>

namespace pwfacts {

inline std::string groupedNumber(uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

}  // namespace pwfacts
