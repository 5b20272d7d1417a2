// The subcommands: the one table that parsing (Arguments.cpp), help
// (Help.cpp) and the dispatch (main.cpp) all read. A new subcommand is one
// row in Subcommands.cpp, with its Subcommand value, its options (Options.h),
// its help texts (CommandTexts.h), its parser and its handler.
#pragma once

#include <span>
#include <string_view>

#include "Arguments.h"
#include "Options.h"
#include "UsageError.h"

namespace pwcli {

struct SubcommandInfo {
    Subcommand id;
    std::string_view name;       // "make-certificate"
    std::string_view operands;   // what comes before the options in its usage line ("FILE"), or ""
    std::string_view summary;    // its line in the main help (more lines start at the summary column)
    std::string_view helpIntro;  // its help before the option list, and after it
    std::string_view helpEnd;
    std::span<const OptionInfo> options;
    std::optional<CommandArgs> (*parse)(std::span<const std::string_view> args);
    // The exit status: 0 when every output of the command came back, 1 when
    // one or more came back empty (the reason on stderr); caller-side faults
    // throw UsageError.
    int (*run)(const CommandArgs& args);
};

std::span<const SubcommandInfo> subcommands();
const SubcommandInfo& subcommand(Subcommand id);     // id is not None
const SubcommandInfo* findSubcommand(std::string_view name);  // nothing for an unknown name

// The handlers.
int runMakeCertificate(const MakeCertificateArgs& args);
int runP12ToPem(const P12ToPemArgs& args);
int runMakeAuthority(const MakeAuthorityArgs& args);
int runPemToP12(const PemToP12Args& args);
int runAuthority(const AuthorityArgs& args);
int runTrust(const TrustArgs& args);
int runAcmeIssue(const AcmeIssueArgs& args);
int runAcmeRenew(const AcmeRenewArgs& args);

}  // namespace pwcli
