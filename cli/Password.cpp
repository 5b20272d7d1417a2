/*
 * Fetches a container's password from the chosen source and holds it to one set of rules. Both
 * public readers go through readFor: read picks the source and passes what it got through checked,
 * and readFor turns a failure into the calling subcommand's own. Only the empty password of a run
 * with neither source nor terminal skips checked.
 */
#include "Password.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "PasswordLines.h"
#include "PasswordPrompt.h"
#include "ReadableFile.h"
#include "Report.h"
#include "texts/Strings.h"

namespace pwcli {
namespace {

std::string fromFile(const std::string& path) {
    const std::string notRegular = "password file " + path + " is not a regular file";
    // When no kind can be told, the open below is still tried, so that its errno gives the reason
    // in the message.
    if (const auto kind = kindBeforeOpening(path); kind && *kind != FileKind::Regular) failPassword(notRegular);
    // noWait so that naming a FIFO cannot hang the open; only a regular file is read.
    const ReadableFile file(path, true);
    if (!file.isOpen()) failPassword("cannot read password file " + path + ": " + std::strerror(errno));
    FileKind kind{};
    unsigned long long size = 0;
    // Asked again of the open file, since the path may have come to name something else after the
    // first look.
    if (!file.describe(kind, size) || kind != FileKind::Regular) failPassword(notRegular);
    return firstLine(file, "password file " + path);
}

std::string fromEnvironment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    // Only an unset variable fails; one that is set but empty gives the empty password.
    if (!value) failPassword("environment variable " + name + " is not set");
    return value;
}

// Every source's password under the same rules.
std::string checked(const std::string& source, std::string password) {
    // The same limit for every source; and the library takes a password as a
    // C string, so a NUL would cut it short without a word.
    if (password.size() > kMaxPasswordLine) failPassword(source + ": the password is longer than 64 KiB");
    if (password.find('\0') != std::string::npos)
        failPassword(source + ": the password holds a NUL byte, which cannot be handed over");
    if (!pwhost::isValidUtf8(password)) failPassword("the password is not valid UTF-8");
    return password;
}

std::string read(const PasswordChoice& choice, const std::string& file, bool twice) {
    switch (choice.source) {
        case PasswordSource::File:
            return checked("password file " + choice.argument, fromFile(choice.argument));
        case PasswordSource::Environment:
            return checked("environment variable " + choice.argument, fromEnvironment(choice.argument));
        case PasswordSource::Stdin:
            return checked("standard input", firstLine(ReadableFile::standardInput(), "standard input"));
        case PasswordSource::Default:
            break;
    }
    // The same condition as in emptyByDefault; the two must change together, or messages would
    // explain an empty password wrongly.
    if (!terminalOnStandardInput()) return {};
    const std::string password = checked("the terminal", askPassword("Password for " + file + ": "));
    // The second answer passes the same checks before the bytes are compared, so a bad one is
    // reported as such and not as a difference.
    if (twice && checked("the terminal", askPassword("The same password again: ")) != password)
        failPassword("the two passwords typed differ");
    return password;
}

// The failures of every source are the subcommand's own.
std::string readFor(Subcommand about, const PasswordChoice& choice, const std::string& file, bool twice) {
    try {
        return read(choice, file, twice);
    } catch (const UsageError& e) {
        // failPassword throws for p12-to-pem whatever is running; without this a pem-to-p12 run
        // would fail under the other subcommand's name. The text and the choice of showing usage
        // are kept.
        throw UsageError(about, e.what(), e.showsUsage() ? UsageError::Shown::WithUsage : UsageError::Shown::Alone);
    }
}

}  // namespace

std::string readPassword(Subcommand about, const PasswordChoice& choice, const std::string& file) {
    return readFor(about, choice, file, false);
}

std::string readNewPassword(Subcommand about, const PasswordChoice& choice, const std::string& file) {
    return readFor(about, choice, file, true);
}

bool emptyByDefault(const PasswordChoice& choice) {
    return choice.source == PasswordSource::Default && !terminalOnStandardInput();
}

// Does not look at the password itself: the caller calls it only once it knows the password is
// empty.
void noteEmptyPassword(std::string_view subcommand, const PasswordChoice& choice) {
    reportLine(subcommand, std::string("note: the container's password is empty") +
                               (emptyByDefault(choice) ? " (no password option was given and standard input is no terminal)"
                                                       : "") +
                               "; anyone who has the file can open it");
}

}  // namespace pwcli
