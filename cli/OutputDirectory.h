// The output directory of a run, made ready before any work is done.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "UsageError.h"

namespace pwcli {

// Creates dir one level at a time where levels are missing and proves that a
// file can be made in it, so that a long key generation is not wasted on a
// directory the results cannot reach. Unless keep() is called, the
// directories it created itself (and only those) are removed again when
// still empty, so a failed run leaves nothing behind. Throws UsageError.
class PreparedDirectory {
public:
    PreparedDirectory(Subcommand about, const std::string& dir);
    ~PreparedDirectory();
    PreparedDirectory(const PreparedDirectory&) = delete;
    PreparedDirectory& operator=(const PreparedDirectory&) = delete;

    void keep() { created_.clear(); }

private:
    void removeCreated();
    std::vector<std::filesystem::path> created_;  // outermost first
};

}  // namespace pwcli
