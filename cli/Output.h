// Where a subcommand's texts go: standard output, or a set of files in a
// directory written all together or not at all.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "OutputDirectory.h"
#include "UsageError.h"

namespace pwcli {

// Every name a subcommand writes into --out, in one place: a run writes its
// own set and refuses a directory that holds a file of another set (it
// would end up holding two), and the clean-up of a dead run's files acts on
// these names only.
inline constexpr std::string_view kOutputNames[] = {"request.pem",     "certificate.pem", "public-key.pem",
                                                    "private-key.pem", "authority.pem",   "authority-key.pem",
                                                    "chain.pem",       "fullchain.pem",   "renewal.json",
                                                    "account-key.pem"};

struct OutputFile {
    std::string_view name;     // file name inside the directory, one of kOutputNames
    std::string_view content;
    bool secret = false;       // a private key: mode 0600 from its creation on
};

// With the directory's lock held (a second run waits, for 30 seconds at
// most), first clears what a run of this user that died there left
// (Leftovers.h), refuses a directory holding a file of another set (one of
// kOutputNames that files does not name), then writes each file as a
// temporary (a secret one created 0600), checks what can be checked, and,
// with interrupts held off until the run ends, keeps a second name of each
// old file and moves the new ones into place. On any failure every old file
// is put back and the temporaries are removed: the directory holds the old
// set or the new one, never a mix, and the run's status says which (0 the
// new one; status 2, thrown, the old one). Throws UsageError.
void writeOutputFiles(Subcommand about, PreparedDirectory& dir, std::span<const OutputFile> files);

// Throws UsageError when standard output cannot take the texts (a closed
// pipe, a full disk).
void writeToStdout(Subcommand about, std::span<const std::string_view> texts);

}  // namespace pwcli
