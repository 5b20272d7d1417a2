// The command line's argument handling: usage errors, help, version, and
// option values as the next argument or after "=", negative numbers included.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

#include "fixtures/CaseNames.h"
#include "fixtures/CliRun.h"

namespace {

using clitest::run;

// Each constant is only the opening part of a usage line, so the options behind it can change
// without touching the tests; kP12Usage even ends inside a word, at "--password-file F".
// UsageErrors looks for the text anywhere on stderr, while Help demands that stdout begins with
// it. kMainUsage and kMakeUsage part right after "[", at "OPTIONS" against "--digest CODE", so a
// case can tell the program's general usage line from the one of make-certificate.
constexpr const char* kMainUsage = "usage: pellwick make-certificate [OPTIONS]";
constexpr const char* kMakeUsage = "usage: pellwick make-certificate [--digest CODE]";
constexpr const char* kAuthorityUsage = "usage: pellwick make-authority [--digest CODE]";
constexpr const char* kP12Usage = "usage: pellwick p12-to-pem FILE [--password-file F";
constexpr const char* kTrustUsage = "usage: pellwick trust ACTION [--issuer DIR | --home DIR] [--dry-run]";
constexpr const char* kShowUsage = "usage: pellwick authority [--home DIR]";
constexpr const char* kAcmeIssueUsage = "usage: pellwick acme issue [--directory URL]";
constexpr const char* kAcmeRenewUsage = "usage: pellwick acme renew [--days N]";

// acme issue's options before the one a case is about.
std::vector<std::string> acmeIssue(std::vector<std::string> more) {
    // The directory and the output folder are already given, so a case gets past those two checks
    // and fails on what it adds or leaves out. With {"--http-port", "80"} added the program sees
    // eight arguments and has to ask for --domain.
    std::vector<std::string> args = {"acme", "issue", "--directory", "https://acme.test/dir", "--out", "d"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// A Windows command line is UTF-16: bytes that are not UTF-8 cannot reach
// the program there, so such a case has nothing to show on Windows. Console
// text there ends its lines with CR LF.
#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// One command line that has to be refused. message and usage are searched for as parts of stderr,
// so a row may quote just the telling piece, as "at most 39" does.
struct UsageCase {
    std::vector<std::string> args;
    const char* message;
    const char* usage;
    bool onWindows = true;
    // GoogleTest finds this friend through the parameter's type and prints the command line in its
    // failures; without it the parameter would be shown as raw bytes.
    friend void PrintTo(const UsageCase& c, std::ostream* os) { *os << casenames::words(c.args); }
};

class UsageErrors : public testing::TestWithParam<UsageCase> {};

// The contract is the same for each row: exit status 2, an empty stdout so that a pipe receives
// nothing it could take for a result, and the explanation on stderr.
TEST_P(UsageErrors, ExitTwoWithMessageAndUsageLineAndNothingOnStdout) {
    const auto& c = GetParam();
    if (kWindows && !c.onWindows) GTEST_SKIP() << "not expressible in a Windows command line";
    const auto r = run(c.args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.usage), std::string::npos) << r.err;
    // Exactly two lines, the message and the usage line. The full help or a further note would
    // fail here even where both texts were found.
    EXPECT_EQ(clitest::lineCount(r.err), 2u) << r.err;
}

// Several rows pin where a word is taken as a value. After --days the word --out is not taken, so
// the value is missing, whereas -1 after the --days of acme renew is taken and then refused as
// negative. --bits= gives an empty value, which fails as a number and not as a missing one.
// 2147483648 is one more than the largest signed 32-bit integer. In dotted names 1.40 fails
// because its second number is above 39, and 3.1 because the first number ends at 2.
INSTANTIATE_TEST_SUITE_P(
    Cli, UsageErrors,
    testing::Values(
        UsageCase{{}, "no command given", kMainUsage},
        UsageCase{{"frobnicate"}, "unknown command 'frobnicate'", kMainUsage},
        UsageCase{{"--frobnicate"}, "unknown option --frobnicate", kMainUsage},
        UsageCase{{"make-certificate", "--colour", "red"}, "unknown option --colour", kMakeUsage},
        UsageCase{{"make-certificate", "--issuer"}, "option --issuer needs a value", kMakeUsage},
        UsageCase{{"make-certificate", "--issuer="}, "option --issuer needs a directory", kMakeUsage},
        UsageCase{{"make-authority", "--san", "DNS:x", "--out", "d"}, "unknown option --san", kAuthorityUsage},
        UsageCase{{"make-authority", "--issuer", "d", "--out", "d"}, "unknown option --issuer", kAuthorityUsage},
        UsageCase{{"make-authority", "--days", "x", "--out", "d"}, "'x' is not a whole number", kAuthorityUsage},
        UsageCase{{"make-authority", "--subject", "CN"}, "'CN' is not NAME=VALUE", kAuthorityUsage},
        UsageCase{{"make-certificate", "-x"}, "unknown option -x", kMakeUsage},
        UsageCase{{"make-certificate", "extra"}, "unexpected argument 'extra'", kMakeUsage},
        UsageCase{{"make-certificate", "--bits"}, "option --bits needs a value", kMakeUsage},
        UsageCase{{"make-certificate", "--days", "--out", "x"}, "option --days needs a value", kMakeUsage},
        UsageCase{{"make-certificate", "--bits", "12x"}, "'12x' is not a whole number", kMakeUsage},
        UsageCase{{"make-certificate", "--bits="}, "'' is not a whole number", kMakeUsage},
        UsageCase{{"make-certificate", "--days=2147483648"}, "'2147483648' is not a whole number", kMakeUsage},
        UsageCase{{"make-certificate", "--days", "1.5"}, "'1.5' is not a whole number", kMakeUsage},
        UsageCase{{"make-certificate", "--digest", "sha3"}, "'sha3' is neither a number", kMakeUsage},
        UsageCase{{"make-certificate", "--subject", "CN"}, "'CN' is not NAME=VALUE", kMakeUsage},
        UsageCase{{"make-certificate", "--subject", "O=\xff\xfe"}, "not valid UTF-8", kMakeUsage, false},
        UsageCase{{"make-certificate", "--san"}, "option --san needs a value", kMakeUsage},
        UsageCase{{"make-certificate", "--san", "DNS:\xff"}, "option --san: the text is not valid UTF-8", kMakeUsage,
                  false},
        UsageCase{{"make-certificate", "--out="}, "option --out needs a directory", kMakeUsage},
        UsageCase{{"make-certificate", "--subject", "1..2=x"}, "'1..2' is not a dotted number", kMakeUsage},
        UsageCase{{"make-certificate", "--subject", "2.5.4.=x"}, "an empty number between dots", kMakeUsage},
        UsageCase{{"make-certificate", "--subject", "1.2." + std::string(30, '9') + "=x"}, "larger than 64 bits",
                  kMakeUsage},
        UsageCase{{"make-certificate", "--subject", "3.1=x"}, "the first number is 0, 1 or 2", kMakeUsage},
        UsageCase{{"make-certificate", "--subject", "1.40=x"}, "at most 39", kMakeUsage},
        UsageCase{{"make-certificate", "--subject", "2.05.4.3=x"}, "leading zero", kMakeUsage},
        UsageCase{{"make-certificate", "--subject", "2=x"}, "at least two numbers", kMakeUsage},
        UsageCase{{"make-certificate", "--help=yes"}, "option --help takes no value", kMakeUsage},
        UsageCase{{"make-certificate", "--authority"}, "option --authority issues server and client certificates: give "
                                                       "their names with --san", kMakeUsage},
        UsageCase{{"make-certificate", "--authority", "--issuer", "d", "--san", "x"},
                  "give only one of --authority, --issuer", kMakeUsage},
        UsageCase{{"make-certificate", "--home", "h", "--san", "x"}, "option --home names the home of the authority "
                                                                     "that --authority issues from", kMakeUsage},
        UsageCase{{"make-authority", "--out", "a", "--home", "b"}, "give only one of --out, --home", kAuthorityUsage},
        UsageCase{{"authority", "extra"}, "unexpected argument 'extra'", kShowUsage},
        UsageCase{{"trust"}, "no action given: install, uninstall or status", kTrustUsage},
        UsageCase{{"trust", "remove"}, "unknown action 'remove': install, uninstall or status", kTrustUsage},
        UsageCase{{"trust", "install", "status"}, "unexpected argument 'status'", kTrustUsage},
        UsageCase{{"trust", "status", "--dry-run"}, "option --dry-run goes with install and uninstall", kTrustUsage},
        UsageCase{{"trust", "install", "--issuer", "a", "--home", "b"}, "give only one of --issuer, --home", kTrustUsage},
        UsageCase{{"p12-to-pem"}, "no FILE given", kP12Usage},
        UsageCase{{"p12-to-pem", "a.p12", "b.p12"}, "unexpected argument 'b.p12'", kP12Usage},
        UsageCase{{"p12-to-pem", "a.p12", "--password", "secret"}, "unknown option --password", kP12Usage},
        UsageCase{{"p12-to-pem", "a.p12", "--password-env", "A", "--password-stdin"},
                  "give only one of --password-file, --password-env, --password-stdin", kP12Usage},
        UsageCase{{"p12-to-pem", "a.p12", "--password-stdin", "--password-file", "f"}, "give only one of", kP12Usage},
        // Every option the table marks as not repeatable, given twice: the second never silently wins.
        UsageCase{{"make-certificate", "--bits", "1024", "--bits", "2048"}, "option --bits is given more than once",
                  kMakeUsage},
        UsageCase{{"make-certificate", "--days=1", "--days", "2"}, "option --days is given more than once", kMakeUsage},
        UsageCase{{"make-certificate", "--digest", "1", "--digest=sha1"}, "option --digest is given more than once",
                  kMakeUsage},
        UsageCase{{"make-certificate", "--out", "a", "--out", "a"}, "option --out is given more than once", kMakeUsage},
        UsageCase{{"make-authority", "--days", "1", "--days", "2"}, "option --days is given more than once",
                  kAuthorityUsage},
        UsageCase{{"p12-to-pem", "a.p12", "--out", "a", "--out", "b"}, "option --out is given more than once", kP12Usage},
        UsageCase{{"p12-to-pem", "a.p12", "--password-file", "f", "--password-file", "g"},
                  "option --password-file is given more than once", kP12Usage},
        UsageCase{{"p12-to-pem", "a.p12", "--password-env", "A", "--password-env=B"},
                  "option --password-env is given more than once", kP12Usage},
        UsageCase{{"p12-to-pem", "a.p12", "--password-stdin", "--password-stdin"},
                  "option --password-stdin is given more than once", kP12Usage},
        UsageCase{{"p12-to-pem", "a.p12", "--password-stdin=yes"}, "takes no value", kP12Usage},
        UsageCase{{"p12-to-pem", "a.p12", "--password-file"}, "option --password-file needs a value", kP12Usage},
        UsageCase{{"acme"}, "acme needs a command: issue or renew", kMainUsage},
        UsageCase{{"acme", "order"}, "unknown command 'acme order'", kMainUsage},
        UsageCase{{"acme", "issue", "--domain", "a.test", "--http-port", "80", "--out", "d"}, "no --directory URL given",
                  kAcmeIssueUsage},
        UsageCase{{"acme", "issue", "--directory", "http://acme.test/dir"}, "is no https URL", kAcmeIssueUsage},
        UsageCase{acmeIssue({"--http-port", "80"}), "no --domain NAME given", kAcmeIssueUsage},
        UsageCase{acmeIssue({"--domain", "a.test"}), "give --http-port or --webroot", kAcmeIssueUsage},
        UsageCase{acmeIssue({"--http-port", "80", "--webroot", "w"}), "give only one of --http-port, --webroot",
                  kAcmeIssueUsage},
        // The ports at both ends: the last admitted reaches the next check.
        UsageCase{acmeIssue({"--http-port", "0"}), "'0' is no port 1 to 65535", kAcmeIssueUsage},
        UsageCase{acmeIssue({"--http-port", "1"}), "no --domain NAME given", kAcmeIssueUsage},
        UsageCase{acmeIssue({"--http-port", "65535"}), "no --domain NAME given", kAcmeIssueUsage},
        UsageCase{acmeIssue({"--http-port", "65536"}), "'65536' is no port", kAcmeIssueUsage},
        UsageCase{acmeIssue({"--http-port", ":80"}), "is no port", kAcmeIssueUsage},
        UsageCase{acmeIssue({"--http-port", "[::1]:80"}), "no --domain NAME given", kAcmeIssueUsage},
        UsageCase{acmeIssue({"--key", "ec"}), "'ec' is neither rsa nor p256", kAcmeIssueUsage},
        UsageCase{acmeIssue({"--domain", "a.test", "--domain"}), "option --domain needs a value", kAcmeIssueUsage},
        UsageCase{acmeIssue({"--email", "a@test", "--email", "b@test"}), "option --email is given more than once",
                  kAcmeIssueUsage},
        UsageCase{{"acme", "renew"}, "no --out DIR given", kAcmeRenewUsage},
        UsageCase{{"acme", "renew", "--out", "d", "--days", "-1"}, "not negative", kAcmeRenewUsage},
        UsageCase{{"acme", "renew", "--out", "d", "--domain", "a.test"}, "unknown option --domain", kAcmeRenewUsage}),
    casenames::ByArgs{});

// A file, a directory or a password that fails is no fault of the
// arguments: status 2 and its one line, without the usage line. The
// container is read before the password.
TEST(CliArguments, AFileThatCannotBeReadIsToldWithoutTheUsageLine) {
    // Both inputs are bad here: the variable is not set and a.p12 is not in the working directory.
    // The message about a.p12 therefore shows which of them was tried first, and the test relies
    // on neither existing.
    const auto r = run({"p12-to-pem", "--password-env", "NO_SUCH_VARIABLE_FOR_PELLWICK", "a.p12"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("cannot read a.p12"), std::string::npos) << r.err;
    EXPECT_EQ(clitest::lineCount(r.err), 1u) << r.err;
}

// One way of asking for help. usage has to open the text, which shows that the right command's
// help was chosen; phrase has to occur somewhere in it, which shows that the body was printed too.
struct HelpCase {
    std::vector<std::string> args;
    const char* usage;
    const char* phrase;
    friend void PrintTo(const HelpCase& c, std::ostream* os) { *os << casenames::words(c.args); }
};

class Help : public testing::TestWithParam<HelpCase> {};

TEST_P(Help, GoesToStdoutWithExitZero) {
    const auto& c = GetParam();
    const auto r = run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // rfind with position 0 can match only at the very start, so this reads as "starts with". Text
    // ahead of the usage line gives npos and fails.
    EXPECT_EQ(r.out.rfind(c.usage, 0), 0u) << r.out;
    EXPECT_NE(r.out.find(c.phrase), std::string::npos) << r.out;
}

// Help is asked for with --help, with -h and with the help command, which also takes the two words
// of acme renew. Two rows put other arguments first: neither --bits 0 nor the file missing.p12 may
// keep the help from being shown with status 0.
INSTANTIATE_TEST_SUITE_P(
    Cli, Help,
    testing::Values(HelpCase{{"--help"}, kMainUsage, "Exit status"},
                    HelpCase{{"-h"}, kMainUsage, "PELLWICK_BUNDLE"},
                    HelpCase{{"make-certificate", "--help"}, kMakeUsage, "writes nothing at all"},
                    HelpCase{{"make-certificate", "--bits", "0", "-h"}, kMakeUsage, "--subject NAME=VALUE"},
                    HelpCase{{"help", "p12-to-pem"}, kP12Usage, "--password-stdin"},
                    HelpCase{{"help", "make-authority"}, kAuthorityUsage, "keyCertSign"},
                    HelpCase{{"make-authority", "--help"}, kAuthorityUsage, "authority-key.pem (mode 0600)"},
                    HelpCase{{"make-certificate", "--help"}, kMakeUsage, "--issuer DIR"},
                    HelpCase{{"p12-to-pem", "missing.p12", "--help"}, kP12Usage, "never goes on the command line"},
                    HelpCase{{"acme", "issue", "--help"}, kAcmeIssueUsage, "--ca-bundle FILE"},
                    HelpCase{{"help", "acme", "renew"}, kAcmeRenewUsage, "renewal.json"}),
    casenames::ByArgs{});

// The output must be the prefix, a version and the line end. For "pellwick 1.2.3\n", 15
// characters, the middle part is 15 - 9 - 1 = 5 characters long: "1.2.3".
TEST(CliVersion, NamesTheProgramAndItsVersion) {
    const auto r = run({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string prefix = "pellwick ";
    // ASSERT and not EXPECT, here and for the line end: the substr below starts behind the prefix
    // and computes its length by unsigned subtraction, so both pieces have to be there.
    ASSERT_EQ(r.out.rfind(prefix, 0), 0u) << r.out;
    // Text for people ends its line the platform's way.
    const std::string lineEnd = kWindows ? "\r\n" : "\n";
    ASSERT_TRUE(r.out.ends_with(lineEnd)) << r.out;
    const std::string version = r.out.substr(prefix.size(), r.out.size() - prefix.size() - lineEnd.size());
    // Two dots mean three parts. The next check admits digits and dots alone, so 1.2.3-rc1 would
    // fail there on the hyphen, while an empty version already fails here.
    EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 2) << r.out;
    EXPECT_EQ(version.find_first_not_of("0123456789."), std::string::npos) << r.out;
}

struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};

// Days between notBefore and notAfter of the certificate in a make-certificate output.
int validityDays(const std::string& output) {
    // make-certificate without --out prints four PEM blocks, of which the second is the
    // certificate. A failure on the way returns 99999999, a number that no row of OptionValues
    // expects, so the comparison there fails and the test does not crash.
    const auto blocks = clitest::pemBlocks(output);
    if (blocks.size() != 4) return 99999999;
    // The memory BIO reads blocks[1] in place and copies nothing, so blocks has to outlive it.
    BIO* bio = BIO_new_mem_buf(blocks[1].data(), static_cast<int>(blocks[1].size()));
    std::unique_ptr<X509, X509Free> cert(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
    // Freed before the null check, so that the early return for an unreadable certificate does not
    // leak it.
    BIO_free(bio);
    if (!cert) return 99999999;
    int days = 0, seconds = 0;
    // ASN1_TIME_diff gives both parts the same sign, negative when notAfter lies before notBefore:
    // a certificate made with --days=-10 yields -10 days and 0 seconds. The two times belong to
    // cert and are not freed here.
    if (!ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(cert.get()), X509_get0_notAfter(cert.get())))
        return 99999999;
    // Leftover seconds mean that the validity is no whole number of days; that counts as a failure
    // and is not rounded away.
    return seconds == 0 ? days : 99999999;
}

struct ValueCase {
    std::vector<std::string> args;
    int days;
    friend void PrintTo(const ValueCase& c, std::ostream* os) { *os << casenames::words(c.args); }
};

class OptionValues : public testing::TestWithParam<ValueCase> {};

// Checks that a value is not merely accepted but used: the command really makes a certificate, and
// its validity is read back from stdout.
TEST_P(OptionValues, ReachTheCommand) {
    // A 1024-bit RSA key is quick to generate. A row must not give --bits itself, since the option
    // may appear only once. No --out is given, so the certificate arrives on stdout.
    std::vector<std::string> args{"make-certificate", "--bits=1024"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const auto r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(validityDays(r.out), GetParam().days);
}

// -10 is given in both spellings and must not be mistaken for an option. The row without arguments
// pins the default of 365 days. 24855 days are 2,147,472,000 seconds, the last whole day count
// whose seconds still fit a signed 32-bit integer; one day more would be 2,147,558,400.
INSTANTIATE_TEST_SUITE_P(Cli, OptionValues,
                         testing::Values(ValueCase{{"--days=-10"}, -10}, ValueCase{{"--days", "-10"}, -10},
                                         ValueCase{{"--days", "+30"}, 30}, ValueCase{{}, 365},
                                         ValueCase{{"--days=24855"}, 24855}),
    casenames::ByArgs{});

}  // namespace
