#include "Password.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "PasswordLines.h"
#include "PasswordPrompt.h"
#include "ReadableFile.h"
#include "texts/Strings.h"

namespace pwcli {
namespace {

std::string fromFile(const std::string& path) {
    const std::string notRegular = "password file " + path + " is not a regular file";
    if (const auto kind = kindBeforeOpening(path); kind && *kind != FileKind::Regular) failPassword(notRegular);
    // noWait so that naming a FIFO cannot hang the open; only a regular file is read.
    const ReadableFile file(path, true);
    if (!file.isOpen()) failPassword("cannot read password file " + path + ": " + std::strerror(errno));
    FileKind kind{};
    unsigned long long size = 0;
    if (!file.describe(kind, size) || kind != FileKind::Regular) failPassword(notRegular);
    return firstLine(file, "password file " + path);
}

std::string fromEnvironment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (!value) failPassword("environment variable " + name + " is not set");
    return value;
}

}  // namespace

std::string readPassword(const P12ToPemArgs& args) {
    std::string password;
    std::string source;
    switch (args.passwordSource) {
        case PasswordSource::File:
            source = "password file " + args.passwordArgument;
            password = fromFile(args.passwordArgument);
            break;
        case PasswordSource::Environment:
            source = "environment variable " + args.passwordArgument;
            password = fromEnvironment(args.passwordArgument);
            break;
        case PasswordSource::Stdin:
            source = "standard input";
            password = firstLine(ReadableFile::standardInput(), source);
            break;
        case PasswordSource::Default:
            source = "the terminal";
            if (terminalOnStandardInput()) password = askPassword("Password for " + args.file + ": ");
            break;
    }
    // The same limit for every source; and the library takes a password as a
    // C string, so a NUL would cut it short without a word.
    if (password.size() > kMaxPasswordLine) failPassword(source + ": the password is " + longerThanAPassword());
    if (password.find('\0') != std::string::npos)
        failPassword(source + ": the password holds a NUL byte, which cannot be handed over");
    if (!pwhost::isValidUtf8(password)) failPassword("the password is not valid UTF-8");
    return password;
}

}  // namespace pwcli
