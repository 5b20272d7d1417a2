/*
 * Words the message about outputs that came back empty and writes such lines to stderr.
 */
#include "Report.h"

#include <cstdio>

namespace pwcli {

std::string emptyOutputsPhrase(const std::vector<NamedOutput>& outputs) {
    std::vector<std::string_view> empty;
    for (const auto& output : outputs)
        if (output.empty) empty.push_back(output.name);
    std::string phrase;
    for (size_t i = 0; i < empty.size(); ++i) {
        // The last name is joined with "and", the ones between with commas: "a, b and c". With no
        // empty output no name precedes the words, so callers need at least one.
        if (i > 0) phrase += (i + 1 == empty.size()) ? " and " : ", ";
        phrase += empty[i];
    }
    return phrase + " came back empty";
}

void toStandardError(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
}

void reportLine(std::string_view subcommand, const std::string& message) {
    toStandardError("pellwick " + std::string(subcommand) + ": " + message + "\n");
}

}  // namespace pwcli
