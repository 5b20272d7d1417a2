// Where a subcommand's texts go: standard output, or a set of files in a
// directory written all together or not at all.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "UsageError.h"

namespace pwcli {

struct OutputFile {
    std::string_view name;     // file name inside the directory
    std::string_view content;
    bool secret = false;       // a private key: mode 0600 from its creation on
};

// Creates dir (and its parents) when missing and proves that a file can be
// made in it, so that a long key generation is not wasted on a directory the
// results cannot reach. Throws UsageError.
void prepareOutputDirectory(Subcommand about, const std::string& dir);

// Writes each file under a temporary name in dir (a secret one created 0600
// and exclusively), then renames them into place. On any failure, and on an
// interrupting signal, the temporary files are removed and no target is
// touched. Throws UsageError.
void writeOutputFiles(Subcommand about, const std::string& dir, std::span<const OutputFile> files);

// Throws UsageError when standard output cannot take the texts (a closed
// pipe, a full disk).
void writeToStdout(Subcommand about, std::span<const std::string_view> texts);

}  // namespace pwcli
