// The options of each subcommand: the one table that parsing (Arguments.cpp)
// and help (Help.cpp) both read.
#pragma once

#include <span>
#include <string_view>

#include "UsageError.h"

namespace pwcli {

enum class OptionId { Help, Digest, Bits, Days, Subject, San, Out, PasswordFile, PasswordEnv, PasswordStdin, Issuer };

struct OptionInfo {
    OptionId id;
    std::string_view name;   // "--digest"
    std::string_view value;  // what the value is called in help ("CODE"); empty: the option takes none
    int group;               // options of one nonzero group exclude each other
    bool repeatable;
    std::string_view help;   // one paragraph; marks such as "{digests}" stand for shared facts (Help.cpp)
};

// Every subcommand also takes --help (and -h), which is not listed here.
std::span<const OptionInfo> optionsOf(Subcommand about);

}  // namespace pwcli
