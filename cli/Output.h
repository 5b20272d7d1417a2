// Where a subcommand's texts go: standard output, or a set of files in a
// directory written all together or not at all.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "OutputDirectory.h"
#include "UsageError.h"

namespace pwcli {

struct OutputFile {
    std::string_view name;     // file name inside the directory, a .pem file
    std::string_view content;
    bool secret = false;       // a private key: mode 0600 from its creation on
};

// With the directory's lock held (a second run waits), first clears what a
// run that died there left (Leftovers.h), then writes each file as a
// temporary (a secret one created 0600), checks what can be checked, and,
// with interrupts held off, keeps a second name of each old file and moves
// the new ones into place. On any failure every old file is put back and the
// temporaries are removed: the directory holds the old set or the new one,
// never a mix. The names in removed that the directory holds (the files of
// an earlier set that this one has none of, such as a chain.pem) are
// removed in the same commit, and put back with the others. Throws
// UsageError.
void writeOutputFiles(Subcommand about, PreparedDirectory& dir, std::span<const OutputFile> files,
                      std::span<const std::string_view> removed = {});

// Throws UsageError when standard output cannot take the texts (a closed
// pipe, a full disk).
void writeToStdout(Subcommand about, std::span<const std::string_view> texts);

}  // namespace pwcli
