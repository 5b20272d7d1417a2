// The help text of each subcommand around its option list, for its row in
// the subcommand table (Subcommands.cpp).
#pragma once

#include <string_view>

namespace pwcli {

// Holds the prose that surrounds each subcommand's option list in its help: an Intro printed above
// the list and an End below it. Adjacent literals join at compile time into one string, so a line
// of help breaks only where a \n is written. Every End opens with a blank line, and the Intros
// close with one unless their last sentence leads straight into the options. Words in braces, such
// as {max password}, are ordinary characters here and have to be replaced before a user sees the
// text. The wording promises output order, exit statuses and file handling, so it must change
// together with the commands.
inline constexpr std::string_view kMakeCertificateIntro =
    "Runs MAKE_CERTIFICATE: a new RSA key pair, a PKCS#10 signing request for the\n"
    "subject, and a self-signed X.509 v3 certificate for that request. With --san,\n"
    "runs MAKE_SERVER_CERTIFICATE: the names go into the request and into the\n"
    "certificate, which TLS clients then accept for them (a random serial number,\n"
    "an end entity's constraints, key usages for TLS servers and clients). With\n"
    "--authority or --issuer as well, runs ISSUE_SERVER_CERTIFICATE: the same\n"
    "certificate, issued and signed by the authority that make-authority made in\n"
    "its home or wrote into that directory; clients that trust the authority\n"
    "accept it. With --key p256 or p384, or with --client, runs\n"
    "MAKE_TLS_CERTIFICATE (ISSUE_TLS_CERTIFICATE with an authority): the same\n"
    "certificates for an ECDSA key, or a TLS client's. With --csr and an authority,\n"
    "runs ISSUE_REQUESTED_CERTIFICATE: the certificate alone, for a request of your\n"
    "own, its key staying with you.\n"
    "\n";

// The order of the PEM texts is a promise to scripts that split standard output. The
// all-or-nothing rule covers a failed generation in both cases, but a failed write only with
// --out: bytes already sent down a pipe cannot be taken back, hence the separate status 2.
inline constexpr std::string_view kMakeCertificateEnd =
    "\n"
    "Without --out the four PEM texts go to standard output in that order: request,\n"
    "certificate, public key (PKCS#1 RSA PUBLIC KEY; PUBLIC KEY for ECDSA), private\n"
    "key (PKCS#1 RSA PRIVATE KEY; PKCS#8 PRIVATE KEY for ECDSA; unencrypted); with\n"
    "--csr, the certificate alone.\n"
    "\n"
    "When any output comes back empty, or the certificate's subject lacks an entry\n"
    "that was asked for, the run writes nothing at all, neither files nor standard\n"
    "output (directories it created are removed again), says on stderr what is\n"
    "missing and why, and exits with status 1. With --out the directory holds the\n"
    "old files or the new set, never a mix, even when a write fails or the run is\n"
    "interrupted. Standard output is not all-or-nothing: a write that fails there\n"
    "half way ends the run with status 2.\n";

// Without --out the pair goes to the home, where make-certificate --authority looks for it; a pair
// written elsewhere must be named with --issuer. A pathLenConstraint of 0 lets this authority sign
// end certificates but no further authority beneath it.
inline constexpr std::string_view kMakeAuthorityIntro =
    "Runs MAKE_AUTHORITY (MAKE_TLS_AUTHORITY for an ECDSA key): a new key pair and\n"
    "a self-signed certificate of an\n"
    "authority (basicConstraints CA:TRUE with pathLenConstraint 0, keyUsage\n"
    "keyCertSign and cRLSign) that issues server certificates with\n"
    "make-certificate --authority (from its home) or --issuer DIR (from --out DIR).\n"
    "Trust authority.pem once on each machine (pellwick trust install, or as\n"
    "docs/commands.md says for each client); the certificates it issues are then\n"
    "accepted, renewed ones too. Keep authority-key.pem secret: whoever holds it\n"
    "can make certificates that those machines accept for any name.\n"
    "\n";

// Certificate and key are replaced as a pair because they only work together: a new certificate
// beside the old key could issue nothing that clients would verify.
inline constexpr std::string_view kMakeAuthorityEnd =
    "\n"
    "When an output comes back empty the run writes nothing (a directory it created\n"
    "is removed again), says on stderr what is missing and why, and exits with\n"
    "status 1. DIR holds the old files or the new pair, never a mix.\n";

// AuthorityArgs carries nothing but the home directory, so there is no --issuer to describe here,
// unlike for trust.
inline constexpr std::string_view kAuthorityIntro =
    "Says where the authority's home is, and what it holds: the authority's\n"
    "subject, validity, key and SHA-256 fingerprint.\n"
    "\n";

// A refused home gives 2 rather than 1, so a script does not take it for an empty home that merely
// needs an authority made.
inline constexpr std::string_view kAuthorityEnd =
    "\n"
    "Exit status: 0 when the home holds a usable authority, 1 when it holds none or\n"
    "one that cannot issue, 2 when the home is refused (another user owns it or\n"
    "can write in it).\n";

#ifdef _WIN32
// Both branches define the same name, so code using it needs no platform test; a change to what
// the actions mean belongs in both texts. _WIN32 is defined for 64-bit Windows targets too.
inline constexpr std::string_view kTrustIntro =
    "ACTION is install, uninstall or status.\n"
    "\n"
    "install puts the authority's certificate (from its home, or --issuer DIR) into\n"
    "the Windows root store, as an authority: the machine's when run as an\n"
    "administrator, else this user's own (Windows asks you to confirm it). Edge,\n"
    "Chrome and the programs that take the system's roots then accept what it\n"
    "issues. uninstall takes it out again, status says whether the store holds it.\n"
    "Firefox's and Java's own stores are not changed by this build: their lines say\n"
    "how. A second install or uninstall changes nothing.\n"
    "\n";
#else
// Used on every target other than Windows, so it names tools and paths of several systems and says
// that only the stores found are touched.
inline constexpr std::string_view kTrustIntro =
    "ACTION is install, uninstall or status.\n"
    "\n"
    "install puts the authority's certificate (from its home, or --issuer DIR) into\n"
    "the trust stores found here, as an authority for TLS servers: the system's\n"
    "(update-ca-certificates, update-ca-trust or trust), every NSS database of\n"
    "yours (~/.pki/nssdb for Chromium, made where it is missing; every Firefox and\n"
    "Thunderbird profile, snap and flatpak ones too) and the cacerts of each Java\n"
    "found (JAVA_HOME, java on PATH). uninstall takes it out of all of them again.\n"
    "status says which hold it. One line per store: what was done, or why it was\n"
    "skipped (the system's and Java's stores need root; a tool missing). A second\n"
    "install or uninstall changes nothing.\n"
    "\n";
#endif

// Shared by both platform texts, so it names no particular store. Status 1 depends on the action:
// a failed tool for install and uninstall, a store without the certificate for status. A store
// skipped for lack of root is not one that could be changed, so it alone does not turn 0 into 1.
inline constexpr std::string_view kTrustEnd =
    "\n"
    "Exit status: 0 when every store that could be changed was (for status: every\n"
    "store read holds it), 1 when a store's tool failed (for status: a store read\n"
    "lacks it), 2 when there is no authority or the run could not be made.\n";

// Ends on a colon with no blank line, because the password options are meant to follow directly.
// At most one may be given since PasswordChoice has room for a single source; its argument holds a
// file name or variable name, not the password itself, as command lines can be read by other
// processes.
inline constexpr std::string_view kP12ToPemIntro =
    "Runs P12_TO_PEM_CHAIN: opens the PKCS#12 container FILE (.p12 or .pfx, DER)\n"
    "and gives its certificate, its private key, unencrypted (PKCS#1 RSA PRIVATE KEY\n"
    "for RSA, PKCS#8 PRIVATE KEY for any other kind), and its other certificates as\n"
    "a chain, from the certificate's issuer upwards where their names and key\n"
    "identifiers tell, in the container's order otherwise.\n"
    "\n"
    "The password never goes on the command line; give at most one of:\n";

// The default depends on standard input: a terminal prompts, while a pipe or a scheduled job gets
// the empty password instead of waiting for an answer.
inline constexpr std::string_view kP12ToPemEnd =
    "\n"
    "With no password option, a terminal on standard input is asked for the\n"
    "password without echo; otherwise the password is empty. A password is at\n"
    "most {max password} and holds no NUL byte.\n"
    "\n"
    "Without --out the PEM texts go to standard output: the certificate, the key,\n"
    "then the chain (stderr says when there is one). FILE must be a regular file of\n"
    "at most {max container}.\n"
    "\n"
    "When an output comes back empty (a wrong password, not a PKCS#12 file, a\n"
    "container with no key) the run writes nothing at all (a directory it created\n"
    "is removed again), says on stderr which output is missing and why, and exits\n"
    "with status 1.\n";

// The line with the iteration count looks too long only because of its placeholder: the rest takes
// 68 columns, so a four-digit count gives 72.
inline constexpr std::string_view kPemToP12Intro =
    "Runs PEM_TO_P12: puts the certificate in the PEM file CERTIFICATE, its private\n"
    "key (unencrypted PEM of any kind) in KEY, and a chain into a password-protected\n"
    "PKCS#12 container, as current OpenSSL writes one (AES-256-CBC, PBKDF2 with\n"
    "HMAC-SHA-256, a SHA-256 MAC, {default container iterations} iterations), for Windows, IIS, macOS's\n"
    "keychain, Java and Tomcat to import.\n"
    "\n";

// The password is asked for twice here but once in p12-to-pem: a typing error while opening a
// container shows at once, whereas one made while creating it would leave a container nobody can
// open.
inline constexpr std::string_view kPemToP12End =
    "\n"
    "With no password option, a terminal on standard input is asked for the\n"
    "password twice, without echo; otherwise the password is empty (which\n"
    "producers allow; stderr notes it). A password is at most {max password} and holds no\n"
    "NUL byte.\n"
    "\n"
    "When the container comes back empty (a key that is not the certificate's, an\n"
    "encrypted key, a chain with anything but certificates) the run writes nothing,\n"
    "says on stderr why, and exits with status 1. FILE holds the old container or\n"
    "the new one, never a mix.\n";

// Progress stays on stderr, one line a step, which keeps it apart from anything a caller reads on
// standard output.
inline constexpr std::string_view kAcmeIssueIntro =
    "Orders a certificate from an ACME server (RFC 8555) for the --domain names:\n"
    "makes or reuses the account, answers each name's http-01 challenge, finalizes\n"
    "the order with a request for a new key (the plug-in's ACME_CSR; every request\n"
    "is signed by its ACME_JWS), and downloads the certificate and its chain.\n"
    "Progress goes to stderr, one line a step.\n"
    "\n";

// Status 1 means the server answered and said no, 2 that the run never got that far, so a caller
// can tell a refused order from a bad option or a broken connection. Only a refused nonce is
// described as retried.
inline constexpr std::string_view kAcmeIssueEnd =
    "\n"
    "The server's TLS is checked against the system's store, or --ca-bundle; never\n"
    "skipped. An error the server gives (its problem document, per name where it\n"
    "names them) is printed word for word with the step it answered; a refused\n"
    "nonce is retried once with the fresh one; Retry-After is honoured. Nothing is\n"
    "written unless the whole set came: DIR holds the old files or the new set.\n"
    "\n"
    "Exit status: 0 issued; 1 the server refused (a problem, a failed challenge,\n"
    "an order that went invalid); 2 the run could not be made (an option, a file,\n"
    "the connection or its TLS).\n";

// AcmeRenewArgs holds just the directory and the day limit, so the rest of the order has to come
// from renewal.json. The limit is strict: with the default of 30, a certificate with exactly 30
// days left stays and one with 29 is renewed.
inline constexpr std::string_view kAcmeRenewIntro =
    "Renews the certificate acme issue wrote into DIR when fewer than N days of it\n"
    "remain: the same order again (renewal.json: the directory, the names, the\n"
    "account, the challenge, the key kind), written as acme issue writes it.\n"
    "Otherwise it says how long the certificate still runs and changes nothing.\n"
    "\n";

// Refers to the statuses of acme issue instead of repeating them, so an edit there changes the
// meaning here. Since 0 also covers nothing due, a scheduled job can run this daily, but the
// status alone does not tell whether a new certificate was written.
inline constexpr std::string_view kAcmeRenewEnd =
    "\n"
    "Exit status as for acme issue; 0 also when nothing was due.\n";

}  // namespace pwcli
