// p12-to-pem end to end: every password source, stdout and --out, and the
// containers whose outputs come back empty.
#include "fixtures/CliPkcs12.h"

#include <openssl/pem.h>

#include "fixtures/Pkcs12.h"
#include "fixtures/Pkcs12Build.h"

namespace {

using clitest::Containers;
using clitest::Launch;
using clitest::run;

// One way of handing over a password, with the container it should open. Container names are
// resolved by the fixture's path(), and an unset optional leaves out that channel altogether.
struct SourceCase {
    const char* name;
    const char* container;
    std::vector<std::string> options;  // "@file" stands for the password file
    // Unset means no password file is written; a set but empty string still writes one, which is
    // how the FileEmpty row gets a file of zero bytes.
    std::optional<std::string> fileContent;
    std::optional<std::string> input;
    std::vector<std::pair<std::string, std::string>> env;
    // googletest finds this by argument-dependent lookup and prints a failing parameter as its
    // name instead of as raw bytes.
    friend void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }
};

// Joins the container fixture to a parameter, so that the TEST_P body can call path() and
// expectCertificateThenKey() as well as GetParam().
class PasswordSources : public Containers, public testing::WithParamInterface<SourceCase> {};

// Turns a row into one launch of p12-to-pem without --out, and expects the certificate and key on
// the run's output. The rows differ only in how the password gets there.
TEST_P(PasswordSources, OpenTheContainer) {
    const auto& c = GetParam();
    clitest::TempDir dir;
    Launch launch;
    launch.args = {"p12-to-pem", path(c.container)};
    // Each option is copied, not bound by reference, because the next line edits it and the
    // parameter is const.
    for (std::string option : c.options) {
        // The placeholder may be a whole argument or the tail of one: in "--password-file=@file"
        // it is found at 16 and its 5 characters are replaced, giving "--password-file=" followed
        // by the file's path. Options without it pass through unchanged.
        if (const auto at = option.find("@file"); at != std::string::npos) option.replace(at, 5, dir / "password");
        launch.args.push_back(option);
    }
    if (c.fileContent) clitest::writeFile(dir / "password", *c.fileContent);
    launch.input = c.input;
    launch.env = c.env;
    expectCertificateThenKey(run(launch));
}

// The last argument turns each row's name into part of the test's name, so names must be unique
// and hold only letters and digits. FileFirstLineOnly and StdinCrLf put text after the first line
// end, which must not become part of the password. NoneWithoutTerminalIsEmpty offers "secret" on
// standard input but opens empty.p12: without --password-stdin, that input is not taken as the
// password.
INSTANTIATE_TEST_SUITE_P(
    Cli, PasswordSources,
    testing::Values(
        SourceCase{"FileWithLineFeed", "secret.p12", {"--password-file", "@file"}, "secret\n", {}, {}},
        SourceCase{"FileWithCrLf", "secret.p12", {"--password-file=@file"}, "secret\r\n", {}, {}},
        SourceCase{"FileWithoutLineEnd", "secret.p12", {"--password-file", "@file"}, "secret", {}, {}},
        SourceCase{"FileFirstLineOnly", "secret.p12", {"--password-file", "@file"}, "secret\nmore\n", {}, {}},
        SourceCase{"FileEmpty", "empty.p12", {"--password-file", "@file"}, "", {}, {}},
        SourceCase{"FileAccented", "accented.p12", {"--password-file", "@file"},
                   std::string(Containers::kAccented) + "\n", {}, {}},
        SourceCase{"FileLongestWithLineFeed", "longest.p12", {"--password-file", "@file"},
                   Containers::longest() + "\n", {}, {}},
        SourceCase{"FileLongestWithCrLf", "longest.p12", {"--password-file", "@file"},
                   Containers::longest() + "\r\n", {}, {}},
        SourceCase{"StdinLongestWithCrLf", "longest.p12", {"--password-stdin"}, {}, Containers::longest() + "\r\n", {}},
        // A byte-order mark at the start (Notepad writes one) is no part of the password.
        SourceCase{"FileWithByteOrderMark", "secret.p12", {"--password-file", "@file"}, "\xEF\xBB\xBFsecret\r\n", {}, {}},
        SourceCase{"FileLongestWithByteOrderMarkAndCrLf", "longest.p12", {"--password-file", "@file"},
                   "\xEF\xBB\xBF" + Containers::longest() + "\r\n", {}, {}},
        SourceCase{"StdinWithByteOrderMark", "secret.p12", {"--password-stdin"}, {}, "\xEF\xBB\xBFsecret\n", {}},
        SourceCase{"Environment", "secret.p12", {"--password-env", "PW"}, {}, {}, {{"PW", "secret"}}},
        SourceCase{"EnvironmentAccented", "accented.p12", {"--password-env=PW"}, {}, {},
                   {{"PW", Containers::kAccented}}},
        SourceCase{"Stdin", "secret.p12", {"--password-stdin"}, {}, "secret\n", {}},
        SourceCase{"StdinCrLf", "secret.p12", {"--password-stdin"}, {}, "secret\r\nignored", {}},
        SourceCase{"StdinWithoutLineEnd", "secret.p12", {"--password-stdin"}, {}, "secret", {}},
        SourceCase{"NoneWithoutTerminalIsEmpty", "empty.p12", {}, {}, "secret\n", {}},
        SourceCase{"OptionsAfterDoubleDash", "secret.p12", {"--password-env", "PW", "--"}, {}, {},
                   {{"PW", "secret"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Containers, AsksATerminalWithoutEcho) {
    Launch launch;
    launch.args = {"p12-to-pem", path("secret.p12")};
    clitest::TerminalSession session(launch, true, true);
    // Typing waits for the prompt, so the password is not sent before the program is ready to read
    // it.
    const std::string prompt = session.readTerminalUntil(": ");
    EXPECT_NE(prompt.find("Password for " + path("secret.p12") + ": "), std::string::npos) << prompt;
    session.type("secret\n");
    const auto r = session.finish();
    // The search includes the carriage return because the prompt itself contains "secret", in the
    // name secret.p12. A terminal that echoed the typed line would show "secret" followed by a
    // carriage return and line feed, which the prompt does not contain.
    EXPECT_EQ(session.shown().find("secret\r"), std::string::npos) << "echoed: " << session.shown();
    // The prompt went to the terminal; stdout holds only the texts.
    expectCertificateThenKey(r);
}

// Stopped while it waits for the password: the terminal's echo comes back
// and the directories the run made go.
TEST_F(Containers, AnInterruptAtThePromptRemovesTheDirectoriesTheRunMade) {
    clitest::TempDir dir;
    Launch launch;
    launch.args = {"p12-to-pem", path("secret.p12"), "--out", dir / "new/pem"};
    clitest::TerminalSession session(launch, true, true);
    // The prompt marks the moment to interrupt: the program is now waiting for the password.
    session.readTerminalUntil(": ");
    // Shows that the directories existed before the interrupt. Without this check, the empty
    // listing at the end would also pass for a run that had made nothing.
    ASSERT_TRUE(std::filesystem::is_directory(dir / "new/pem"));
    session.interrupt();
    const auto r = session.finish();
    // The run must end by the signal itself, not by catching it and returning an exit status.
    EXPECT_EQ(r.signal, SIGTERM) << r.err;
    // Both levels, new and new/pem, have to be gone, while the temporary directory that was there
    // before the run is still there to be listed.
    EXPECT_EQ(clitest::listing(dir.path()), std::vector<std::string>{});
}

TEST_F(Containers, WritesTwoFilesWithThePrivateKeyClosed) {
    clitest::TempDir dir;
    const std::string out = dir / "pem";
    // The child inherits this mask, so the modes checked below do not depend on the mask the tests
    // were started with. An ordinary file created as 0666 becomes 0644 under 022; the 0600 of the
    // private key therefore cannot come from the mask and has to be asked for by the program.
    const mode_t saved = umask(022);
    Launch launch;
    launch.args = {"p12-to-pem", path("secret.p12"), "--out", out, "--password-stdin"};
    launch.input = "secret\n";
    const auto r = run(launch);
    // Put back before the first ASSERT, which returns from the test on failure and would otherwise
    // leave the changed mask to the tests that follow.
    umask(saved);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // The whole listing is compared, so a temporary file left behind would fail here too.
    EXPECT_EQ(clitest::listing(out), (std::vector<std::string>{"certificate.pem", "private-key.pem"}));
    EXPECT_EQ(clitest::modeOf(out + "/certificate.pem"), 0644u);
    EXPECT_EQ(clitest::modeOf(out + "/private-key.pem"), 0600u);
    EXPECT_EQ(clitest::readFile(out + "/certificate.pem"), clitest::readFile(path("cert.pem")));
    // openssl reads the key back and checks its numbers for consistency, so a file that merely
    // looks like PEM is not enough.
    const auto check = clitest::openssl({"rsa", "-check", "-noout", "-in", out + "/private-key.pem"});
    EXPECT_EQ(check.status, 0) << check.err;
}

// A key of another kind than RSA comes back in PKCS#8, as `openssl pkcs12
// -nodes` prints it; no chain, no note.
TEST_F(Containers, AnEcKeyComesBackInPkcs8) {
    Launch launch;
    launch.args = {"p12-to-pem", path("ec.p12"), "--password-env", "PW"};
    launch.env = {{"PW", "secret"}};
    const auto r = run(launch);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(clitest::pemLabels(r.out), (std::vector<std::string>{"CERTIFICATE", "PRIVATE KEY"}));
    // The expected output comes from openssl reading the same container. It also prints bag
    // attributes as text between the blocks, so the comparison is made on PEM blocks and not on
    // the whole output.
    const auto printed = clitest::openssl({"pkcs12", "-in", path("ec.p12"), "-nodes", "-passin", "pass:secret"});
    const auto blocks = clitest::pemBlocks(printed.out);
    // Must stay an ASSERT: the next line indexes both blocks.
    ASSERT_EQ(blocks.size(), 2u) << printed.err;
    EXPECT_EQ(clitest::pemBlocks(r.out), (std::vector<std::string>{blocks[0], blocks[1]}));
}

// The container's authority comes back as the chain: on standard output
// after the key, in --out as chain.pem and, after the certificate, as
// fullchain.pem, said on stderr. A later container without a chain takes
// the chain files away again: they would name another certificate's issuer.
TEST_F(Containers, TheChainGoesIntoChainAndFullchain) {
    Launch launch;
    launch.args = {"p12-to-pem", path("chain.p12"), "--password-env", "PW"};
    launch.env = {{"PW", "secret"}};
    // Not const, because the three runs of this test share it: standard output, then --out, then
    // --out again with another container.
    auto r = run(launch);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(clitest::lineCount(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find("1 other certificate"), std::string::npos) << r.err;
    const std::string leaf = clitest::readFile(path("leaf.pem"));
    const std::string authority = clitest::readFile(path("ca.pem"));
    // The chain's label is the same as the leaf's, so the labels settle only the order; the two
    // comparisons below tell which certificate is which. The ASSERT also guards their indexes.
    ASSERT_EQ(clitest::pemLabels(r.out), (std::vector<std::string>{"CERTIFICATE", "RSA PRIVATE KEY", "CERTIFICATE"}));
    EXPECT_EQ(clitest::pemBlocks(r.out)[0], leaf);
    EXPECT_EQ(clitest::pemBlocks(r.out)[2], authority);

    clitest::TempDir dir;
    const std::string out = dir / "pem";
    // Only --out is added; the container, the password option and the environment stay as in the
    // first run.
    launch.args.insert(launch.args.end(), {"--out", out});
    r = run(launch);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(out + "/chain.pem"), std::string::npos) << r.err;
    EXPECT_EQ(clitest::listing(out),
              (std::vector<std::string>{"certificate.pem", "chain.pem", "fullchain.pem", "private-key.pem"}));
    EXPECT_EQ(clitest::readFile(out + "/chain.pem"), authority);
    // Plain concatenation: the leaf's text and then the authority's, with nothing between them.
    EXPECT_EQ(clitest::readFile(out + "/fullchain.pem"), leaf + authority);
    EXPECT_EQ(clitest::modeOf(out + "/private-key.pem"), 0600u);

    // Writes into the folder the previous run filled, so chain.pem and fullchain.pem are there at
    // the start. The exact listing below shows they were removed, and the certificate comparison
    // shows that the leaf was replaced.
    launch.args = {"p12-to-pem", path("secret.p12"), "--password-env", "PW", "--out", out};
    r = run(launch);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(clitest::listing(out), (std::vector<std::string>{"certificate.pem", "private-key.pem"}));
    EXPECT_EQ(clitest::readFile(out + "/certificate.pem"), clitest::readFile(path("cert.pem")));
}

// A container and password that yield no output, with two pieces of the message expected on
// stderr.
struct EmptyCase {
    const char* name;
    const char* container;
    const char* password;
    // The outputs named as empty; the test looks for this text followed directly by " came back
    // empty".
    const char* which;
    // Any part of the message that identifies the reason. It need not be a whole phrase: the
    // Base64Text row stops inside the quoted openssl command.
    const char* cause;
    friend void PrintTo(const EmptyCase& c, std::ostream* os) { *os << c.name; }
};

class EmptyOutputs : public Containers, public testing::WithParamInterface<EmptyCase> {};

TEST_P(EmptyOutputs, ExitOneWithOneLineAndNothingWritten) {
    const auto& c = GetParam();
    clitest::TempDir dir;
    // Both destinations must fail alike. They share one temporary directory, so the listing after
    // the loop covers both runs.
    for (bool toDir : {false, true}) {
        Launch launch;
        launch.args = {"p12-to-pem", path(c.container), "--password-env", "PW"};
        // Two missing levels, so that removing only the innermost directory would still leave
        // "out" in the listing.
        if (toDir) launch.args.insert(launch.args.end(), {"--out", dir / "out/inner"});
        launch.env = {{"PW", c.password}};
        const auto r = run(launch);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(clitest::lineCount(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find(std::string(c.which) + " came back empty"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.cause), std::string::npos) << r.err;
    }
    EXPECT_EQ(clitest::listing(dir.path()), std::vector<std::string>{}) << "the directories made for the run are gone";
}

// WrongPassword differs from the right password only in the case of its first letter.
// NoMacWrongPassword has its own message because a container without a MAC gives nothing to check
// the password against before decrypting.
INSTANTIATE_TEST_SUITE_P(
    Cli, EmptyOutputs,
    testing::Values(EmptyCase{"WrongPassword", "secret.p12", "Secret", "certificate and private key", "wrong password"},
                    EmptyCase{"EmptyInsteadOfPassword", "secret.p12", "", "certificate and private key",
                              "wrong password"},
                    EmptyCase{"CertificatesOnly", "certs-only.p12", "secret", "certificate and private key",
                              "no private key"},
                    EmptyCase{"NoMacWrongPassword", "nomac.p12", "wrong", "certificate and private key",
                              "has no MAC, so the password could not be checked"},
                    EmptyCase{"Base64Text", "secret.b64", "secret", "certificate and private key",
                              "is base64 text, not the DER a container is stored as; decode it with 'openssl base64 -d"},
                    EmptyCase{"PemText", "cert.pem", "secret", "certificate and private key",
                              "is PEM text, not a DER PKCS#12 container"}),
    [](const auto& info) { return std::string(info.param.name); });

// No password option and no terminal: the empty password is tried, and the
// message says so rather than only "wrong password".
TEST_F(Containers, TheEmptyPasswordTriedByDefaultIsNamedAsTheCause) {
    const auto r = run({"p12-to-pem", path("secret.p12")});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("wrong password); no password option was given and standard input is no terminal, so the "
                         "empty password was tried"),
              std::string::npos)
        << r.err;
    // The counterpart of the run above: the same command without a password option opens the
    // container whose password is empty, so the empty password really is tried and not just
    // mentioned.
    const auto opened = run({"p12-to-pem", path("empty.p12")});
    expectCertificateThenKey(opened);
}

// A container without a MAC opens with its password, as other tools open it.
TEST_F(Containers, WithoutAMacOpensWithItsPassword) {
    // The counterpart of the NoMacWrongPassword row: the same container, this time with the right
    // password, so a missing MAC alone is no reason to refuse.
    Launch launch;
    launch.args = {"p12-to-pem", path("nomac.p12"), "--password-env", "PW"};
    launch.env = {{"PW", "secret"}};
    expectCertificateThenKey(run(launch));
}

// p12-to-pem on these container bytes, with the password "secret".
clitest::Outcome openBytes(const std::string& bytes) {
    // Has to live until the run is over. The returned outcome is built before this local is
    // destroyed, so the file is still there while the program reads it.
    clitest::TempDir dir;
    clitest::writeFile(dir / "hostile.p12", bytes);
    Launch launch;
    launch.args = {"p12-to-pem", dir / "hostile.p12", "--password-env", "PW"};
    launch.env = {{"PW", "secret"}};
    return run(launch);
}

// The plug-in refuses a MAC count past its limits, or one libcrypto would
// read as another number, before any work; the command line's own look at
// the container must not do that work either: it reads the framing only.
TEST_F(Containers, AHostileMacCountIsNamedWithoutBeingWorkedThrough) {
    namespace p12 = fixtures::p12;
    // Generic over the reader because the two PEM functions return different types.
    // BIO_new_mem_buf reads pem in place without copying it; the strings passed below are
    // temporaries that last until the end of their full expression, by which time the object has
    // been parsed. The caller owns the result.
    const auto read = [](const std::string& pem, auto reader) {
        const BioOwner bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
        return reader(bio.get(), nullptr, nullptr, nullptr);
    };
    const PkeyOwner key(read(clitest::readFile(path("key.pem")), PEM_read_bio_PrivateKey));
    const CertificateOwner certificate(read(clitest::readFile(path("cert.pem")), PEM_read_bio_X509));
    ASSERT_TRUE(key && certificate);
    // The counts are text so that they can lie outside the range of an int. 2147483647 is the
    // largest 32-bit int. -4274967296 is below that range, and its low 32 bits alone would read as
    // 4294967296 - 4274967296 = 20000000, a different and positive count.
    const struct {
        const char* count;
        const char* said;
    } rows[] = {
        {"2147483647", "asks for 2147483647 iterations, past the limits on work"},
        {"-4274967296", "writes its iteration count as -4274967296, which libcrypto would not use as written"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.count);
        // Key and certificate go in unencrypted, so the MAC's count is the only one in the way of
        // reading this container.
        const std::string bytes = p12::container(
            p12::vec(p12::plainSafe(p12::bags(p12::plainKeyBag(key.get()), p12::certificateBag(certificate.get())))),
            "secret", p12::Mac{.recorded = row.count});
        ASSERT_FALSE(bytes.empty());
        const auto r = openBytes(bytes);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(row.said), std::string::npos) << r.err;
    }
}

// The container's bytes with the MAC's count replaced by an INTEGER of the
// contents given. Empty when der is no container with a count.
std::string withMacCount(const std::string& der, const std::string& count) {
    namespace p12 = fixtures::p12;
    // The elements of a SEQUENCE's contents, each whole.
    const auto elements = [](const std::string& contents) {
        // Walks the elements from front to back and returns an empty list if any header is
        // malformed, which the size checks further down turn into an empty result. For the bytes
        // 02 01 05 04 01 FF it returns 02 01 05 and 04 01 FF.
        std::vector<std::string> out;
        const auto* start = reinterpret_cast<const unsigned char*>(contents.data());
        const unsigned char* p = start;
        const unsigned char* end = start + contents.size();
        while (p < end) {
            const unsigned char* at = p;
            long length = 0;
            int tag = 0, cls = 0;
            // ASN1_get_object moves p past the header and sets bit 0x80 on an error, including a
            // length that runs past the space left. Testing it first keeps the following step
            // within the buffer.
            if (ASN1_get_object(&p, &length, &tag, &cls, end - p) & 0x80) return std::vector<std::string>{};
            p += length;
            out.emplace_back(reinterpret_cast<const char*>(at), static_cast<size_t>(p - at));
        }
        return out;
    };
    // The contents are the last length bytes of a whole element: for 30 03 02 01 05 the size is 5
    // and the length 3, so the result starts at offset 2. The return value is not looked at, so
    // pass only elements that the lambda above has already accepted.
    const auto contentsOf = [](const std::string& element) {
        const auto* p = reinterpret_cast<const unsigned char*>(element.data());
        long length = 0;
        int tag = 0, cls = 0;
        ASN1_get_object(&p, &length, &tag, &cls, static_cast<long>(element.size()));
        return element.substr(element.size() - static_cast<size_t>(length));
    };
    const auto pfx = elements(der);
    if (pfx.size() != 1) return {};
    const auto parts = elements(contentsOf(pfx[0]));
    // A PFX holds a version, the contents and an optional MAC; three parts mean the MAC is there.
    if (parts.size() != 3) return {};
    const auto mac = elements(contentsOf(parts[2]));
    // The MAC's data are the digest, the salt and the count. The count has a default of 1 and may
    // be absent, which leaves two elements and nothing to replace.
    if (mac.size() != 3) return {};
    // The other elements are copied byte for byte and only the enclosing headers are built anew,
    // since their lengths change with the count. The digest is not recomputed for the new count.
    return p12::tlv(0x30, parts[0] + parts[1] + p12::tlv(0x30, mac[0] + mac[1] + p12::tlv(0x02, count)));
}

// A count written as a number of a hundred kilobytes, or as one that fills a
// container of the largest size read (64 MiB), is named by its size: its
// decimal digits would take minutes (days at 64 MiB) to work out and fill
// the line.
TEST_F(Containers, AHugeMacCountIsNamedByItsSize) {
    namespace p12 = fixtures::p12;
    const PkeyOwner key = fixtures::makeRsaKey(1024);
    const CertificateOwner certificate = fixtures::makeCertificate(key.get(), "huge count");
    // The recorded count is 2 and not 1 because DER leaves out a value equal to the default, and
    // withMacCount needs the element to be present.
    const std::string plain = p12::container(
        p12::vec(p12::plainSafe(p12::bags(p12::plainKeyBag(key.get()), p12::certificateBag(certificate.get())))),
        "secret", p12::Mac{.recorded = "2"});
    constexpr size_t kLargestFile = 64 * 1024 * 1024;
    for (const bool fillsTheFile : {false, true}) {
        SCOPED_TRACE(fillsTheFile ? "a container of 64 MiB" : "a count of 100,001 bytes");
        // Contents of one octet 01 and zeros: a positive number.
        size_t octets = 100'001;
        // Finds the count's size that makes the whole file exactly 64 MiB. Each round adds the gap
        // left by the last, but growing the count also lengthens the headers round it: going from
        // 100,001 bytes to nearly 64 MiB takes a fourth length byte in three nested headers, so
        // the first round overshoots by 3. The next gap is then negative; it wraps as size_t and
        // the addition wraps back, taking off the 3. Further rounds add 0.
        if (fillsTheFile)
            for (int round = 0; round < 4; ++round)
                octets += kLargestFile - withMacCount(plain, std::string(octets, '\0')).size();
        std::string count(octets, '\0');
        // Without this octet the number would be zero, however many bytes it had. With it, 100,001
        // bytes stand for 2 to the power 800,000, which has about 240,000 decimal digits.
        count[0] = '\x01';
        const std::string bytes = withMacCount(plain, count);
        ASSERT_FALSE(bytes.empty());
        if (fillsTheFile) {
            // Confirms that the rounds above settled, so the run really meets a file of the
            // limit's size and not one just beside it.
            ASSERT_EQ(bytes.size(), kLargestFile);
        }
        const auto r = openBytes(bytes);
        EXPECT_EQ(r.status, 1) << r.err.substr(0, 300);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("writes its iteration count as a number of " + std::to_string(octets) + " bytes"),
                  std::string::npos)
            << r.err.substr(0, 300);
        // Fails if the digits find their way into the message. For the same reason the failure
        // texts above are cut to 300 characters.
        EXPECT_LT(r.err.size(), 400u);
    }
}

}  // namespace
