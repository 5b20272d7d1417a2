// The output directory of a run, made ready before any work is done.
#pragma once

#include <string>
#include <vector>

#include "UsageError.h"

namespace pwcli {

// Runs prepareOutputDirectory (created when missing, proved writable) and
// remembers which directories did not exist before; unless keep() is called,
// those are removed again when still empty, so a failed run leaves nothing
// behind. Throws UsageError.
class PreparedDirectory {
public:
    PreparedDirectory(Subcommand about, const std::string& dir);
    ~PreparedDirectory();
    PreparedDirectory(const PreparedDirectory&) = delete;
    PreparedDirectory& operator=(const PreparedDirectory&) = delete;

    void keep() { missing_.clear(); }

private:
    void removeCreated();
    std::vector<std::string> missing_;  // innermost first
};

}  // namespace pwcli
