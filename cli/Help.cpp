/*
 * Builds the help, usage and version texts from the subcommand and option tables, so a new table
 * entry appears in them without a change here. Subcommand::None selects the texts for the whole
 * program, any other value those of one subcommand. Option help passes through expanded before it
 * is wrapped, so lines are measured with the real numbers in place. Everything is returned as
 * text; nothing is printed here.
 */
#include "Help.h"

#include <algorithm>
#include <string>
#include <utility>

#include "AuthorityHome.h"
#include "CertificateLimits.h"
#include "Pkcs12Limits.h"
#include "DigestTable.h"
#include "Options.h"
#include "Subcommands.h"

namespace pwcli {
namespace {

constexpr std::string_view kMainHelpTop = "pellwick: runs the pellwick plug-in's commands through the stand-in host.\n\n";

// After the subcommands' lines.
constexpr std::string_view kMainHelpEnd =
    "  pellwick COMMAND --help         the options of a command\n"
    "  pellwick --version              the version\n"
    "\n"
    "Options take their value as the next argument or after \"=\" (--days=-10).\n"
    "The plug-in loaded is the build's pellwick.bundle, or the one named by the\n"
    "environment variable PELLWICK_BUNDLE.\n"
    "\n"
    "Exit status: 0 when every output came back, 1 when the command gave back one\n"
    "or more empty outputs or a subject entry was left out (stderr says which and\n"
    "why), 2 when the run could not be made (a bad option or number, a file that\n"
    "cannot be read or written).\n";

// Columns count from 0: summaries start after 34 characters and option help after 24. kWidth is
// the longest line that wrapping aims for.
constexpr size_t kSummaryColumn = 34;
constexpr size_t kHelpColumn = 24;
constexpr size_t kWidth = 80;

std::string nameAndValue(const OptionInfo& option) {
    std::string text(option.name);
    if (!option.value.empty()) {
        text += ' ';
        text += option.value;
    }
    return text;
}

// The option help's marks, filled from the facts the plug-in shares.
std::string expanded(std::string_view help) {
    // Replaced in this order, one mark at a time over the whole text. A mark missing from this
    // list stays in the help as written, braces included.
    const std::pair<std::string_view, std::string> facts[] = {
        {"{digests}", digestNames()},
        {"{last digest code}", std::to_string(pwfacts::kLastDigestCode)},
        {"{default digest}", std::string(digestName(kDefaultDigest))},
        {"{default bits}", std::to_string(pwfacts::kDefaultKeyBits)},
        {"{min bits}", std::to_string(pwfacts::kMinKeyBits)},
        {"{max bits}", std::to_string(pwfacts::kMaxKeyBits)},
        {"{default days}", std::to_string(pwfacts::kDefaultValidityDays)},
        {"{default authority days}", std::to_string(pwfacts::kDefaultAuthorityValidityDays)},
        {"{default authority bits}", std::to_string(pwfacts::kDefaultAuthorityKeyBits)},
        {"{home}", std::string(kHomeDescription)},
        {"{max days}", std::to_string(pwfacts::kMaxValidityDays)},
        {"{default container iterations}", std::to_string(pwfacts::kDefaultContainerIterations)},
        {"{min container iterations}", std::to_string(pwfacts::kMinContainerIterations)},
        {"{max container iterations}", std::to_string(pwfacts::kMaxContainerIterations)},
    };
    std::string text(help);
    for (const auto& [mark, value] : facts)
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
            text.replace(at, mark.size(), value);
    return text;
}

// "  --name VALUE" and the help beside it, wrapped at kWidth.
std::string optionLines(const OptionInfo& option) {
    std::string line = "  " + nameAndValue(option);
    std::string out;
    // A name needs at least two blanks before the help: "  --home DIR" has 12 characters and
    // shares its line, 22 is the most that still fits, and from 23 on the name gets a line of its
    // own with the help starting below.
    if (line.size() + 2 > kHelpColumn) {
        out += line + "\n";
        line.clear();
    }
    line.resize(kHelpColumn, ' ');
    const std::string text = expanded(option.help);
    size_t pos = 0;
    bool first = true;
    while (pos < text.size()) {
        size_t end = text.find(' ', pos);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(pos, end - pos);
        // The 1 is the blank before the word, so a line may reach exactly 80 characters. The first
        // word of a line is never pushed on: a word too long for the column overruns it, where
        // otherwise empty lines would be put out without end.
        if (!first && line.size() + 1 + word.size() > kWidth) {
            out += line + "\n";
            line.assign(kHelpColumn, ' ');
            first = true;
        }
        if (!first) line += ' ';
        line += word;
        first = false;
        pos = end + 1;
    }
    // The last line is still pending when the loop ends; with an empty help it is the padded name
    // alone.
    return out + line + "\n";
}

std::string optionList(Subcommand about) {
    std::string list;
    // -1 stands for no option seen yet, which keeps a blank line from opening the list. Afterwards
    // each change of group puts one in, also a change to or from group 0.
    int group = -1;
    for (const auto& option : optionsOf(about)) {
        if (group != -1 && option.group != group) list += '\n';  // a group stands apart
        group = option.group;
        list += optionLines(option);
    }
    return list;
}

// "make-certificate", "p12-to-pem FILE".
std::string nameAndOperands(const SubcommandInfo& command) {
    std::string text(command.name);
    if (!command.operands.empty()) {
        text += ' ';
        text += command.operands;
    }
    return text;
}

// "make-authority --out DIR": the name, its operands and the options it needs.
std::string nameAndNeeds(const SubcommandInfo& command) {
    std::string text = nameAndOperands(command);
    for (const OptionInfo& option : command.options)
        if (option.required) text += ' ' + nameAndValue(option);
    return text;
}

std::string mainUsage() {
    std::string line = "usage:";
    // Each entry ends with a bar, which the fixed ending after the loop relies on to join on its
    // own two forms.
    for (const SubcommandInfo& command : subcommands()) line += " pellwick " + nameAndNeeds(command) + " [OPTIONS] |";
    return line + " pellwick --help | pellwick --version\n";
}

std::string mainHelp() {
    std::string text(kMainHelpTop);
    for (const SubcommandInfo& command : subcommands()) {
        std::string line = "  pellwick " + nameAndOperands(command) + " ...";
        // Pads to the summary column, or by one blank when the name already reaches it: "
        // pellwick p12-to-pem FILE ..." has 30 characters and gets four.
        line.resize(std::max(kSummaryColumn, line.size() + 1), ' ');
        // A summary's further lines start under its first.
        for (const char c : command.summary) {
            line += c;
            if (c == '\n') line.append(kSummaryColumn, ' ');
        }
        text += line + "\n";
    }
    return text + std::string(kMainHelpEnd);
}

}  // namespace

std::string usageLine(Subcommand about) {
    if (about == Subcommand::None) return mainUsage();
    const SubcommandInfo& command = subcommand(about);
    std::string line = "usage: pellwick " + nameAndOperands(command);
    // Unlike the main usage line, this one shows every option of the subcommand.
    const auto options = command.options;
    for (size_t i = 0; i < options.size(); ++i) {
        line += " [" + nameAndValue(options[i]);
        // The others of its group share the brackets.
        while (options[i].group != 0 && i + 1 < options.size() && options[i + 1].group == options[i].group)
            line += " | " + nameAndValue(options[++i]);
        // i is now at the group's last option, so that one decides whether the dots follow.
        line += options[i].repeatable ? "]..." : "]";
    }
    return line + "\n";
}

std::string helpText(Subcommand about) {
    if (about == Subcommand::None) return mainHelp();
    const SubcommandInfo& command = subcommand(about);
    return std::string(command.helpIntro) + optionList(about) + std::string(command.helpEnd);
}

// The macro must be a string literal: the three parts are joined at compile time, and the view
// returned stays valid for the whole run.
std::string_view versionText() { return "pellwick " PELLWICK_VERSION "\n"; }

}  // namespace pwcli
