// The digest codes of MAKE_CERTIFICATE as the command line names them, from
// the table the plug-in signs by (facts/DigestCodes.h): parsing, help and
// messages read it here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "DigestCodes.h"

namespace pwcli {

using pwfacts::isDigestCode;
using pwfacts::kDefaultDigest;
using pwfacts::kDigests;

// The name the command uses for code (the default's outside the table).
inline std::string_view digestName(int32_t code) {
    return kDigests[static_cast<size_t>(isDigestCode(code) ? code : kDefaultDigest)].name;
}

// "md5 sha1 ... ripemd160"
inline std::string digestNames() {
    std::string names;
    for (const auto& digest : kDigests) {
        if (!names.empty()) names += ' ';
        names += digest.name;
    }
    return names;
}

}  // namespace pwcli
