// The names a commit gives its files beside the set (Output.cpp), and what
// the next run on the directory does with the ones a run left when it died.
//
// A commit with suffix S names, beside each target NAME (one of the outputs
// of Output.h, or a container's name that pem-to-p12 was given):
//   .NAME.new.S   the new file, until it is moved onto NAME;
//   .NAME.old.S   a second name of the old NAME, until the whole new set is in place;
//   .NAME.none.S  an empty file saying there was no old NAME, as long.
// Every .new file is named before the first .old or .none one, and those
// exist before the first move, so a commit that died left a .new file
// exactly when it had not moved every file: then the old set goes back,
// otherwise the new one is whole and only the markers go.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "OutputSystem.h"

namespace pwcli {

enum class Mark { New, Old, None };

std::string markedName(std::string_view target, Mark mark, std::string_view suffix);
// Six random letters and digits.
std::string freshSuffix();

struct Cleared {
    size_t restored = 0;  // old files put back
    size_t removed = 0;   // names removed
    SystemError error;    // an old file that could not be put back
    // Names of a dead run's form that it did not act on: not all of that
    // commit's files are regular files of the user running.
    std::vector<std::string> leftAlone;
};
// To be called with the directory's lock held: every name it recognises is
// then a dead run's, or was put there by someone else. It trusts only what
// a run of this user could have left: a commit's files (those of one
// suffix) are acted on only when every one is a regular file of this user
// (no symbolic link, no directory) and names one of the outputs; any other
// commit is left alone whole, never acted on in part.
Cleared clearLeftovers(OutputDir& dir);

}  // namespace pwcli
