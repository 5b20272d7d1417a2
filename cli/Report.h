// The one line on stderr that says which outputs came back empty and why.
// The plug-in reports nothing; these words are read off its empty outputs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pwcli {

struct NamedOutput {
    std::string_view name;  // "certificate", "private key"
    bool empty;
};

// "request and certificate came back empty" for the empty ones, in order.
std::string emptyOutputsPhrase(const std::vector<NamedOutput>& outputs);

void reportLine(std::string_view subcommand, const std::string& message);

// Text to stderr as it is. The command line writes through C's streams, not
// C++'s: the static C++ runtime's iostreams would cost every run their
// start-up.
void toStandardError(std::string_view text);

}  // namespace pwcli
