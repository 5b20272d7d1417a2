#include "Password.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "PasswordLines.h"
#include "PasswordPrompt.h"
#include "ReadableFile.h"
#include "Utf8.h"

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
    switch (args.passwordSource) {
        case PasswordSource::File: password = fromFile(args.passwordArgument); break;
        case PasswordSource::Environment: password = fromEnvironment(args.passwordArgument); break;
        case PasswordSource::Stdin: password = firstLine(ReadableFile::standardInput(), "standard input"); break;
        case PasswordSource::Default:
            if (terminalOnStandardInput()) password = askPassword("Password for " + args.file + ": ");
            break;
    }
    if (!isValidUtf8(password)) failPassword("the password is not valid UTF-8");
    return password;
}

}  // namespace pwcli
