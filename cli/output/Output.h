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
inline constexpr std::string_view kOutputNames[] = {
    "request.pem",       "certificate.pem", "public-key.pem", "private-key.pem", "authority.pem",
    "authority-key.pem", "chain.pem",       "fullchain.pem",  "certificate.p12", "authority.p12",
    "renewal.json",      "account-key.pem"};

// A container's name as pem-to-p12 takes it, the one output named by the
// caller: one that ends in .p12 or .pfx, in either case.
bool isContainerName(std::string_view name);

struct OutputFile {
    std::string_view name;     // file name inside the directory, one of kOutputNames
    std::string_view content;
    bool secret = false;       // a private key: mode 0600 from its creation on
};

// What comes after a set's commit. A set is most often the run's last act:
// interrupts are then held off from the commit until the run ends, with the
// status that says which set the directory holds. A set the run goes on
// from (acme issue's account key, before its order) holds them off for the
// commit only: one that came meanwhile ends the run once the set is whole.
enum class AfterCommit { RunEnds, RunGoesOn };

// With the directory's lock held (a second run waits, for 30 seconds at
// most), first clears what a run of this user that died there left
// (Leftovers.h), refuses a directory holding a file of another set (one of
// kOutputNames that neither files nor removed names), then writes each file as a
// temporary (a secret one created 0600), checks what can be checked, and,
// with interrupts held off (AfterCommit), keeps a second name of each
// old file and moves the new ones into place. On any failure every old file
// is put back and the temporaries are removed: the directory holds the old
// set or the new one, never a mix, and the run's status says which (0 the
// new one; status 2, thrown, the old one). The names in removed that the
// directory holds (files of this set's kind that this run has none of, such
// as the chain.pem of an earlier container) are removed in the same commit,
// and put back with the others. Throws UsageError.
void writeOutputFiles(Subcommand about, PreparedDirectory& dir, std::span<const OutputFile> files,
                      std::span<const std::string_view> removed = {}, AfterCommit after = AfterCommit::RunEnds);

// The same for one file of a name the caller chose (isContainerName), into a
// directory that may hold anything else: no set is judged there.
void writeLoneFile(Subcommand about, PreparedDirectory& dir, const OutputFile& file);

// Throws UsageError when standard output cannot take the texts (a closed
// pipe, a full disk).
void writeToStdout(Subcommand about, std::span<const std::string_view> texts);

}  // namespace pwcli
