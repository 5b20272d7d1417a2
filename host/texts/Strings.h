// UTF-8 <-> UTF-16 for the host side, hand-written so the host needs no
// conversion library on any platform. Malformed input becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace pwhost {

std::u16string utf16FromUtf8(std::string_view utf8);
std::string utf8FromUtf16(std::u16string_view utf16);
bool isValidUtf8(std::string_view bytes);

}  // namespace pwhost
