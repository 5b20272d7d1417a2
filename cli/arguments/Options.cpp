/*
 * Finds a subcommand's option rows through its table entry; None has none.
 */
#include "Options.h"

#include "Subcommands.h"

namespace pwcli {

std::span<const OptionInfo> optionsOf(Subcommand about) {
    if (about == Subcommand::None) return {};
    return subcommand(about).options;
}

}  // namespace pwcli
