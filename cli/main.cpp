// pellwick: the stand-in host's front end. Parses, runs one subcommand and
// turns every failure into a line on stderr and an exit status; only the
// command's own output ever reaches stdout.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/crypto.h>

#include "Arguments.h"
#include "Help.h"
#include "Report.h"
#include "Subcommands.h"

namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

void toStandardOutput(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

int run(const pwcli::Request& request) {
    return std::visit(Overloaded{
                          [](const pwcli::HelpRequest& help) {
                              toStandardOutput(pwcli::usageLine(help.about) + '\n' + pwcli::helpText(help.about));
                              return 0;
                          },
                          [](const pwcli::VersionRequest&) {
                              toStandardOutput(pwcli::versionText());
                              return 0;
                          },
                          [](const pwcli::CommandRequest& command) {
                              return pwcli::subcommand(command.command).run(command.args);
                          },
                      },
                      request);
}

}  // namespace

int main(int argc, char** argv) {
    // A closed pipe on stdout is reported as a write error, not taken as a signal.
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
    // Nothing here ever prints libcrypto's error texts, and without this its
    // first error record (the plug-in's first fetch makes one) would load
    // them all: some 0.4 ms of a 7 ms run. Strings only; the plug-in still
    // makes libcrypto's first initialisation, the one that skips openssl.cnf.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS, nullptr);
    const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    try {
        const int status = run(pwcli::parseArguments(args));
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            pwcli::toStandardError("pellwick: cannot write to standard output\n");
            return 2;
        }
#ifndef __SANITIZE_ADDRESS__
        // Everything is out (files synced and renamed, stdout written); the
        // memory and libcrypto's tables go with the process. Taking them down
        // first would cost a run some 0.4 ms of its 9. The sanitizer build
        // exits normally, so that its leak check runs.
        std::_Exit(status);
#endif
        return status;
    } catch (const pwcli::UsageError& e) {
        pwcli::toStandardError("pellwick: " + std::string(e.what()) + '\n' +
                               (e.showsUsage() ? pwcli::usageLine(e.about()) : std::string()));
        return 2;
    } catch (const std::exception& e) {
        // The plug-in or the host could not be used: nothing the caller can fix by other options.
        pwcli::toStandardError("pellwick: " + std::string(e.what()) + '\n');
        return 2;
    }
}
