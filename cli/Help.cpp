#include "Help.h"

namespace pwcli {
namespace {

constexpr std::string_view kMainUsage =
    "usage: pellwick make-certificate [OPTIONS] | pellwick p12-to-pem FILE [OPTIONS] | pellwick --help | pellwick --version\n";

constexpr std::string_view kMakeCertificateUsage =
    "usage: pellwick make-certificate [--digest CODE] [--bits N] [--days N] [--subject NAME=VALUE]... [--san NAME]... [--out DIR]\n";

constexpr std::string_view kP12ToPemUsage =
    "usage: pellwick p12-to-pem FILE [--password-file F | --password-env VAR | --password-stdin] [--out DIR]\n";

constexpr std::string_view kMainHelp =
    "pellwick: runs the pellwick plug-in's commands through the stand-in host.\n"
    "\n"
    "  pellwick make-certificate ...   a new RSA key pair, a signing request and a self-signed certificate\n"
    "  pellwick p12-to-pem FILE ...    the certificate and the RSA private key of a PKCS#12 file\n"
    "  pellwick COMMAND --help         the options of a command\n"
    "  pellwick --version              the version\n"
    "\n"
    "Options take their value as the next argument or after \"=\" (--days=-10).\n"
    "The plug-in loaded is the build's pellwick.bundle, or the one named by the\n"
    "environment variable PELLWICK_BUNDLE.\n"
    "\n"
    "Exit status: 0 when every output came back, 1 when the command gave back one\n"
    "or more empty outputs (stderr says which and why), 2 when the run could not be\n"
    "made (a bad option or number, a file that cannot be read or written).\n";

constexpr std::string_view kMakeCertificateHelp =
    "Runs MAKE_CERTIFICATE: a new RSA key pair, a PKCS#10 signing request for the\n"
    "subject, and a self-signed X.509 v3 certificate for that request. With --san,\n"
    "runs MAKE_SERVER_CERTIFICATE: the names go into the request and into the\n"
    "certificate, which TLS clients then accept for them (a random serial number,\n"
    "an end entity's constraints, key usages for TLS servers and clients).\n"
    "\n"
    "  --digest CODE         signing digest: md5 sha1 sha224 sha256 sha384 sha512 mdc2\n"
    "                        ripemd160, or their codes 0 to 7; any other whole number\n"
    "                        means sha256 (default sha256)\n"
    "  --bits N              RSA key size in bits (default 2048; the library takes 512\n"
    "                        to 16384)\n"
    "  --days N              certificate validity in days, -24855 to 24855 (default 365)\n"
    "  --subject NAME=VALUE  one subject entry, such as CN=example.org or O=Example;\n"
    "                        repeat for more, in order. The value is everything after\n"
    "                        the first \"=\", UTF-8. Default CN=localhost. A name the\n"
    "                        library does not know is left out of the subject.\n"
    "  --san NAME            an alternative name of the subject: DNS:host, IP:address\n"
    "                        (IPv4 or IPv6), email:address or URI:uri; repeat for more.\n"
    "                        A host name outside ASCII becomes its A-label (xn--...);\n"
    "                        the Windows build refuses it: give the A-label there\n"
    "  --out DIR             write request.pem, certificate.pem, public-key.pem and\n"
    "                        private-key.pem (mode 0600) into DIR, created when missing;\n"
    "                        files already there are replaced\n"
    "\n"
    "Without --out the four PEM texts go to standard output in that order: request,\n"
    "certificate, public key (PKCS#1 RSA PUBLIC KEY), private key (PKCS#1 RSA\n"
    "PRIVATE KEY, unencrypted).\n"
    "\n"
    "When any output comes back empty the run writes nothing at all, neither files\n"
    "nor standard output (a directory it created is removed again), says on stderr\n"
    "which outputs are missing and why, and exits with status 1. Files are written\n"
    "under temporary names and renamed into place, so a failed or interrupted run\n"
    "never leaves a half set behind.\n";

constexpr std::string_view kP12ToPemHelp =
    "Runs P12_TO_PEM: opens the PKCS#12 container FILE (.p12 or .pfx, DER) and\n"
    "gives its certificate and its RSA private key, the key unencrypted.\n"
    "\n"
    "The password never goes on the command line:\n"
    "  --password-file F     the first line of file F, without its line end\n"
    "  --password-env VAR    the value of environment variable VAR\n"
    "  --password-stdin      the first line of standard input, without its line end\n"
    "With none of these, a terminal on standard input is asked for the password\n"
    "without echo; otherwise the password is empty.\n"
    "\n"
    "  --out DIR             write certificate.pem and private-key.pem (mode 0600) into\n"
    "                        DIR, created when missing; files already there are replaced\n"
    "\n"
    "Without --out both PEM texts go to standard output, the certificate first.\n"
    "Files larger than 64 MiB are refused unread.\n"
    "\n"
    "When an output comes back empty (a wrong password, not a PKCS#12 file, a key\n"
    "that is not RSA, a container with no key) the run writes nothing at all (a\n"
    "directory it created is removed again), says on stderr which output is missing\n"
    "and why, and exits with status 1.\n";

}  // namespace

std::string_view usageLine(Subcommand about) {
    switch (about) {
        case Subcommand::MakeCertificate: return kMakeCertificateUsage;
        case Subcommand::P12ToPem: return kP12ToPemUsage;
        case Subcommand::None: break;
    }
    return kMainUsage;
}

std::string_view helpText(Subcommand about) {
    switch (about) {
        case Subcommand::MakeCertificate: return kMakeCertificateHelp;
        case Subcommand::P12ToPem: return kP12ToPemHelp;
        case Subcommand::None: break;
    }
    return kMainHelp;
}

std::string_view versionText() { return "pellwick " PELLWICK_VERSION "\n"; }

}  // namespace pwcli
