// Which entries of a subject the certificate commands hand to libcrypto:
// what the plug-in adds (and leaves out) and what the command line judges a
// subject by. Header-only and free of libcrypto, so both sides include it.
#pragma once

#include <climits>
#include <cstddef>

namespace pwfacts {

// An entry whose name and value are both there, the value no longer than
// X509_NAME_add_entry_by_txt takes (an int's count of bytes). Any other is
// left out without a word; of those handed over, the library keeps those
// whose name it knows and whose value it takes for that name.
constexpr bool subjectEntryHandedOver(size_t nameBytes, size_t valueBytes) {
    return nameBytes > 0 && valueBytes > 0 && valueBytes <= static_cast<size_t>(INT_MAX);
}

}  // namespace pwfacts
