// The output directory of a run, made ready before any work is done.
#pragma once

#include <string>

#include "OutputSystem.h"
#include "UsageError.h"

namespace pwcli {

// Creates dir one level at a time where levels are missing, opens it once
// (every later step works in what was opened then), refuses it when another
// user could replace the files written there, and proves that a file can be
// made in it, so that a long key generation is not wasted on a directory
// the results cannot reach. Unless keep() is called, the
// directories it created itself (and only those) are removed again when
// still empty, on a failure and on an interrupt, so a failed run leaves
// nothing behind. Throws UsageError.
class PreparedDirectory {
public:
    PreparedDirectory(Subcommand about, const std::string& dir);

    void keep() { dir_.keep(); }
    OutputDir& dir() { return dir_; }
    const std::string& shown() const { return shown_; }  // as the caller wrote it

private:
    OutputDir dir_;
    std::string shown_;
};

}  // namespace pwcli
