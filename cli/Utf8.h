// Texts handed to the plug-in become host texts (UTF-16); only well-formed
// UTF-8 converts without loss, so the command line refuses anything else.
#pragma once

#include <string_view>

namespace pwcli {

bool isValidUtf8(std::string_view bytes);

}  // namespace pwcli
