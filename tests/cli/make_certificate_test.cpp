// make-certificate end to end: the four PEM texts to stdout and to --out,
// checked with the openssl tool and libcrypto; digest choices; the runs that
// come back with empty outputs.
#include <gtest/gtest.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

#include "fixtures/CaseNames.h"
#include "fixtures/CliRun.h"

namespace {

using clitest::openssl;
using clitest::run;
using clitest::withoutNotes;

// Lets X509Ptr free the certificate on each way out of a test, including the early return a failed
// ASSERT makes. unique_ptr does not call its deleter for a null pointer, so a failed parse needs
// no extra care.
struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// Parses the first certificate in pem and hands it to the caller to own. The result is null when
// the text holds none that parses, so the tests ASSERT on it before they pass its raw pointer to
// libcrypto.
X509Ptr readCertificate(const std::string& pem) {
    // A memory BIO made this way reads pem's own bytes without copying them, so pem has to stay
    // alive and unchanged until the BIO is freed below.
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509Ptr cert(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
    // The parsed certificate keeps nothing of the BIO, so the BIO can go before the certificate is
    // returned.
    BIO_free(bio);
    return cert;
}

// Each entry of the subject as "SN=value" (value as UTF-8), in order.
std::vector<std::string> subjectEntries(X509* cert) {
    std::vector<std::string> entries;
    // The name belongs to cert, as do the entries taken from it: nothing here frees them, and they
    // are valid only while cert lives.
    const X509_NAME* name = X509_get_subject_name(cert);
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        unsigned char* utf8 = nullptr;
        // An entry may be stored in one of several ASN.1 string types; converting each to UTF-8
        // lets the tests compare plain text whichever type was chosen. The call allocates the
        // buffer and returns a negative length on failure, which becomes an empty value below.
        const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
        entries.push_back(std::string(OBJ_nid2sn(OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry)))) + "=" +
                          std::string(reinterpret_cast<char*>(utf8), length < 0 ? 0 : static_cast<size_t>(length)));
        OPENSSL_free(utf8);
    }
    return entries;
}

// The note every 1024-bit run (the tests' key size, for speed) gives.
const std::string kSmallKeyNote =
    "pellwick make-certificate: note: public certificate authorities and linters refuse RSA keys under 2048 bits, "
    "such as this 1024-bit one; clients that trust the certificate mostly accept it, but OpenSSL at security level "
    "2 (Debian's default) refuses it, even to serve it\n";

// In the order the texts come on stdout. Tests also pair these labels by index with their own
// lists of files, so a change of order here has to be made there too.
const std::vector<std::string> kLabels = {"CERTIFICATE REQUEST", "CERTIFICATE", "RSA PUBLIC KEY", "RSA PRIVATE KEY"};

// The openssl tool accepts all four and finds they belong together.
void expectOpensslAccepts(const std::string& request, const std::string& certificate, const std::string& publicKey, const std::string& privateKey) {
    // A request is signed with the key it carries, so this check needs no other file.
    const auto req = openssl({"req", "-verify", "-noout", "-in", request});
    EXPECT_EQ(req.status, 0) << req.err;
    // The certificate is self-signed and therefore given as its own authority. By default openssl
    // does not check the signature of a self-signed trust anchor; -check_ss_sig makes it do so,
    // and without it a wrong signature could pass.
    const auto ver = openssl({"verify", "-check_ss_sig", "-CAfile", certificate, certificate});
    EXPECT_EQ(ver.status, 0) << ver.out << ver.err;
    const auto check = openssl({"rsa", "-check", "-noout", "-in", privateKey});
    EXPECT_EQ(check.status, 0) << check.err;
    // Four RSA files belong together when they share one modulus, so each is asked for its own and
    // the printed lines are compared.
    const auto fromKey = openssl({"rsa", "-noout", "-modulus", "-in", privateKey});
    // The public key file is labelled RSA PUBLIC KEY, the bare PKCS#1 form; -RSAPublicKey_in names
    // that form, where -pubin would expect a SubjectPublicKeyInfo.
    const auto fromPublic = openssl({"rsa", "-RSAPublicKey_in", "-noout", "-modulus", "-in", publicKey});
    const auto fromCert = openssl({"x509", "-noout", "-modulus", "-in", certificate});
    const auto fromReq = openssl({"req", "-noout", "-modulus", "-in", request});
    // Needed before the comparisons: if the openssl calls all failed and printed nothing, the
    // empty outputs would equal each other and the checks below would pass.
    EXPECT_NE(fromKey.out, "");
    EXPECT_EQ(fromKey.out, fromPublic.out);
    EXPECT_EQ(fromKey.out, fromCert.out);
    EXPECT_EQ(fromKey.out, fromReq.out);
}

TEST(CliMakeCertificate, WritesTheFourTextsToStdoutInOrder) {
    clitest::TempDir dir;
    // The entries cover what parsing can get wrong: UTF-8 values, a value with an equals sign of
    // its own (OU=a=b is split at the first one, leaving a=b), and a dotted number in place of a
    // name.
    const auto r = run({"make-certificate", "--bits", "1024", "--subject", "CN=example.org", "--subject",
                        "O=Caf\xc3\xa9 Ltd", "--subject", "OU=a=b", "--subject", "2.5.4.7=Z\xc3\xbcrich"});
    ASSERT_EQ(r.status, 0) << r.err;
    // An exact comparison, so a second note or a warning from elsewhere fails the test as well.
    EXPECT_EQ(r.err, kSmallKeyNote);
    EXPECT_EQ(clitest::pemLabels(r.out), kLabels);
    const auto blocks = clitest::pemBlocks(r.out);
    ASSERT_EQ(blocks.size(), 4u);
    // Joining the blocks and comparing them with the whole output catches stray text before,
    // between or after them, which counting labels would miss.
    std::string joined;
    for (const auto& b : blocks) joined += b;
    EXPECT_EQ(joined, r.out) << "nothing but the four texts on stdout";
    const std::string names[] = {"request.pem", "certificate.pem", "public-key.pem", "private-key.pem"};
    // The openssl checks take paths, so the blocks from stdout are put into files first, in the
    // order of the names above.
    for (size_t i = 0; i < 4; ++i) clitest::writeFile(dir / names[i], blocks[i]);
    expectOpensslAccepts(dir / names[0], dir / names[1], dir / names[2], dir / names[3]);

    const auto cert = readCertificate(blocks[1]);
    ASSERT_TRUE(cert);
    EXPECT_EQ(subjectEntries(cert.get()),
              (std::vector<std::string>{"CN=example.org", "O=Caf\xc3\xa9 Ltd", "OU=a=b", "L=Z\xc3\xbcrich"}));
    // Zero means equal names: subject and issuer are the same, as a self-signed certificate has
    // them.
    EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(cert.get()), X509_get_issuer_name(cert.get())), 0);
    // A DER sequence with a two-byte length starts with 30 82, and the length's high byte is below
    // 10 hex here, which gives MII in base64. An encrypted key in this PEM form would have a
    // Proc-Type line straight after the label instead.
    EXPECT_NE(blocks[3].find("RSA PRIVATE KEY-----\nMII"), std::string::npos) << "no encryption header";
}

// Without --subject the common name is one of the names the certificate is
// for, as it stores them: the first host name a common name holds (64
// characters at most, ASCII: one outside it is stored as its A-label), else
// the first address; without either no common name at all; without names,
// localhost. A default is never noted as outside the names.
TEST(CliMakeCertificate, SubjectDefaultsToTheFirstNameOfTheCertificate) {
    using Entries = std::vector<std::string>;
    const std::string longName = std::string(60, 'a') + ".example";  // 68 characters
    struct Row {
        std::vector<std::string> sans;
        Entries subject;
    };
    // Read each row as names given and subject expected; an empty subject means no entry at all.
    // In the third row a.example wins although an address stands before it, since host names go
    // before addresses. With the 68-character name first, b.example is taken, being the first that
    // fits in 64. Literals are split after \xbc because the c of cher would otherwise be read as
    // another hex digit.
    const Row rows[] = {
        {{}, {"CN=localhost"}},
        {{"DNS:example.org", "DNS:www.example.org"}, {"CN=example.org"}},
        {{"IP:192.0.2.1", "DNS:a.example", "IP:::1"}, {"CN=a.example"}},
        {{"IP:192.0.2.1", "IP:::1"}, {"CN=192.0.2.1"}},
        {{"IP:2001:db8::1"}, {"CN=2001:db8::1"}},
        {{"email:admin@example.org"}, {}},
        {{"DNS:" + longName, "DNS:b.example"}, {"CN=b.example"}},
        {{"DNS:" + longName, "IP:192.0.2.1"}, {"CN=192.0.2.1"}},
        {{"DNS:" + longName}, {}},
        {{"DNS:b\xc3\xbc" "cher.example", "DNS:www.example.org"}, {"CN=www.example.org"}},
        {{"DNS:b\xc3\xbc" "cher.example"}, {}},
        // No host name and no address: no invented CN=localhost, which
        // clients that read the common name would take for one.
        {{"email:admin@example.org", "URI:https://example.org/"}, {}},
        {{"URI:https://example.org/"}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(casenames::words(row.sans));
        std::vector<std::string> args = {"make-certificate", "--bits=2048"};
        for (const std::string& san : row.sans) args.insert(args.end(), {"--san", san});
        const auto r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        // Only a remark about the common name is ruled out here; stderr as a whole is not required
        // to be empty.
        EXPECT_EQ(r.err.find("common name"), std::string::npos) << r.err;
        const auto blocks = clitest::pemBlocks(r.out);
        ASSERT_EQ(blocks.size(), 4u);
        const auto cert = readCertificate(blocks[1]);
        ASSERT_TRUE(cert);
        EXPECT_EQ(subjectEntries(cert.get()), row.subject);
    }
}

// Days that issue no certificate get no note about how long a certificate
// lasts: the line says the days are out of range.
TEST(CliMakeCertificate, DaysOutOfRangeGetNoValidityNote) {
    // --san matters here: the validity note is given for server certificates, as the Notes cases
    // show with 825 days, while 3650 days without --san get none. Without it, the missing 825
    // below would prove nothing.
    const auto r = run({"make-certificate", "--bits", "1024", "--san", "DNS:localhost", "--days", "24856"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("24856 days is out of range"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("825"), std::string::npos) << r.err;
}

// --san calls MAKE_SERVER_CERTIFICATE with the names in order; without it,
// MAKE_CERTIFICATE's certificate has no extensions.
TEST(CliMakeCertificate, AlternativeNamesMakeAServerCertificate) {
    clitest::TempDir dir;
    const std::string out = dir / "certs";
    // The three names cover a host name, an address and a name outside ASCII, and both ways to
    // write the option, as --san X and --san=X.
    const auto r = run({"make-certificate", "--bits", "1024", "--subject", "CN=localhost", "--san", "DNS:localhost",
                        "--san=IP:127.0.0.1", "--san", "DNS:b\xc3\xbc" "cher.example", "--out", out});
    ASSERT_EQ(r.status, 0) << r.err;
    expectOpensslAccepts(out + "/request.pem", out + "/certificate.pem", out + "/public-key.pem",
                         out + "/private-key.pem");
    const auto names = openssl({"x509", "-noout", "-ext", "subjectAltName,basicConstraints", "-in",
                                out + "/certificate.pem"});
    // The order given is the order stored, and the third name appears as its A-label. The newline
    // at the end of the expected text shows that no further name follows.
    EXPECT_NE(names.out.find("DNS:localhost, IP Address:127.0.0.1, DNS:xn--bcher-kva.example\n"), std::string::npos)
        << names.out;
    EXPECT_NE(names.out.find("CA:FALSE"), std::string::npos) << names.out;
    // The counterpart without --san: its certificate is parsed and its extensions counted, so that
    // one of whatever kind would fail the test.
    const auto plain = run({"make-certificate", "--bits", "1024"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const auto blocks = clitest::pemBlocks(plain.out);
    ASSERT_EQ(blocks.size(), 4u);
    const auto cert = readCertificate(blocks[1]);
    ASSERT_TRUE(cert);
    EXPECT_EQ(X509_get_ext_count(cert.get()), 0);
}

TEST(CliMakeCertificate, WritesFourFilesIntoANewDirectoryWithThePrivateKeyClosed) {
    clitest::TempDir dir;
    // Neither level of this path exists yet, so the run has to create both.
    const std::string out = dir / "certs/nested";
    // The started program inherits the umask, and the 0644 expected below depends on it. It
    // belongs to the whole test process, so it is restored directly after the run, before an
    // ASSERT can leave the test.
    const mode_t saved = umask(022);
    const auto r = run({"make-certificate", "--bits", "1024", "--out", out});
    umask(saved);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kSmallKeyNote);
    EXPECT_EQ(clitest::listing(out), (std::vector<std::string>{"certificate.pem", "private-key.pem",
                                                                "public-key.pem", "request.pem"}));
    // The private key is readable by its owner alone, although a umask of 022 would let others
    // read it.
    EXPECT_EQ(clitest::modeOf(out + "/private-key.pem"), 0600u);
    for (const char* name : {"/request.pem", "/certificate.pem", "/public-key.pem"})
        EXPECT_EQ(clitest::modeOf(out + name), 0644u) << name;
    // In the order of kLabels, not that of the sorted listing above, because the loop matches file
    // i with label i.
    const std::string files[] = {out + "/request.pem", out + "/certificate.pem", out + "/public-key.pem",
                                 out + "/private-key.pem"};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(clitest::pemLabels(clitest::readFile(files[i])), std::vector<std::string>{kLabels[i]});
    expectOpensslAccepts(files[0], files[1], files[2], files[3]);
}

TEST(CliMakeCertificate, ReplacesAWidePrivateKeyFileWithAClosedOne) {
    clitest::TempDir dir;
    const std::string old = dir / "private-key.pem";
    clitest::writeFile(old, "old key\n");
    // Set explicitly, so the old file is open to others whatever umask the tests run under. The
    // check for 0600 then shows that the new key did not take over the old file's mode.
    chmod(old.c_str(), 0644);
    const auto r = run({"make-certificate", "--bits", "1024", "--out", dir.path().string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(clitest::modeOf(old), 0600u);
    EXPECT_EQ(clitest::pemLabels(clitest::readFile(old)), std::vector<std::string>{"RSA PRIVATE KEY"});
    // The old file was replaced under its own name, so the set makes exactly four; a temporary
    // file left behind would be a fifth.
    EXPECT_EQ(clitest::listing(dir.path()).size(), 4u) << "no temporary file left";
}

// The code is text because --digest takes names in either case as well as numbers. PrintTo is
// found by gtest and makes a failing case show its code instead of raw bytes.
struct DigestCase {
    std::string code;
    int signatureNid;
    friend void PrintTo(const DigestCase& c, std::ostream* os) { *os << c.code; }
};

class Digests : public testing::TestWithParam<DigestCase> {};

// The certificate's signature algorithm is read through libcrypto, the request's from openssl's
// text on standard input, where it appears under its long name, such as sha384WithRSAEncryption.
// Both have to match, so a digest applied to only one of them is caught.
TEST_P(Digests, SignBothRequestAndCertificate) {
    const auto r = run({"make-certificate", "--bits", "1024", "--digest", GetParam().code});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto blocks = clitest::pemBlocks(r.out);
    ASSERT_EQ(blocks.size(), 4u);
    const auto cert = readCertificate(blocks[1]);
    ASSERT_TRUE(cert);
    EXPECT_EQ(X509_get_signature_nid(cert.get()), GetParam().signatureNid);
    const auto req = openssl({"req", "-noout", "-text"}, blocks[0]);
    EXPECT_NE(req.out.find(OBJ_nid2ln(GetParam().signatureNid)), std::string::npos) << req.out;
}

// Numbers select a digest just as names do: 0 is md5 and 4 is sha384. The last two, 8 and -1, lie
// outside 0 to 7 and are signed with sha256 instead of failing. The cases are named through a
// helper because gtest allows only letters, digits and underscores in test names, and -1 is not
// one.
INSTANTIATE_TEST_SUITE_P(Cli, Digests,
                         testing::Values(DigestCase{"md5", NID_md5WithRSAEncryption},
                                         DigestCase{"0", NID_md5WithRSAEncryption},
                                         DigestCase{"sha1", NID_sha1WithRSAEncryption},
                                         DigestCase{"SHA224", NID_sha224WithRSAEncryption},
                                         DigestCase{"4", NID_sha384WithRSAEncryption},
                                         DigestCase{"sha512", NID_sha512WithRSAEncryption},
                                         DigestCase{"8", NID_sha256WithRSAEncryption},
                                         DigestCase{"-1", NID_sha256WithRSAEncryption}),
    [](const testing::TestParamInfo<DigestCase>& info) { return casenames::numbered(info.index, info.param.code); });

// which is the text standing before "came back empty" in the message, and cause a part of the
// reason given; both are searched for, so neither needs to be the full line.
struct EmptyCase {
    std::vector<std::string> args;
    const char* which;
    const char* cause;
    friend void PrintTo(const EmptyCase& c, std::ostream* os) { *os << casenames::words(c.args); }
};

class EmptyOutputs : public testing::TestWithParam<EmptyCase> {};

TEST_P(EmptyOutputs, ExitOneWithOneLineAndNothingWritten) {
    clitest::TempDir dir;
    // Both ways of output share one directory, so the listing after the loop also shows that the
    // run to stdout left no file there.
    for (bool toDir : {false, true}) {
        std::vector<std::string> args{"make-certificate"};
        args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
        // Two missing levels again: a failed run has to remove both out and inner, as the final
        // listing expects.
        if (toDir) args.insert(args.end(), {"--out", dir / "out/inner"});
        const auto r = run(args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.out, "");
        // Notes are taken out first, because the 1024-bit and 512-bit cases also get one about
        // their key size; what remains is the single error line.
        EXPECT_EQ(clitest::lineCount(withoutNotes(r.err)), 1u) << r.err;
        EXPECT_NE(r.err.find(std::string(GetParam().which) + " came back empty"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(GetParam().cause), std::string::npos) << r.err;
    }
    EXPECT_EQ(clitest::listing(dir.path()), std::vector<std::string>{}) << "the directories made for the run are gone";
}

// What comes back empty depends on the step that fails. Without a key, all four texts are missing;
// with days out of range, only the certificate is, yet nothing is written. For sha512 with a
// 512-bit key, the signature needs 64 bytes of hash, 19 of prefix and at least 11 of padding: 94,
// where the key holds 64. With sha256 it is 62, which fits, and so the Notes cases can use that
// size.
INSTANTIATE_TEST_SUITE_P(
    Cli, EmptyOutputs,
    testing::Values(
        EmptyCase{{"--bits", "0"}, "request, certificate, public key and private key", "key size of 0 bits"},
        EmptyCase{{"--bits", "-1"}, "request, certificate, public key and private key", "key size of -1 bits"},
        EmptyCase{{"--bits", "100000"}, "request, certificate, public key and private key",
                  "key size of 100000 bits"},
        EmptyCase{{"--bits", "1024", "--days", "99999"}, "certificate", "99999 days is out of range"},
        EmptyCase{{"--bits", "1024", "--days=-24856"}, "certificate", "out of range"},
        EmptyCase{{"--bits", "512", "--digest", "sha512"}, "request and certificate",
                  "would not sign with sha512 and a 512-bit key"},
        // Names outside ASCII are the plug-in's alone to judge.
        EmptyCase{{"--bits", "1024", "--san", "localhost", "--san", "b\xc3\xbc" "cher..example"}, "request and certificate",
                  "the plug-in refused a host name outside ASCII of DNS:b\xc3\xbc" "cher..example"}),
    casenames::ByArgs{});

// entry and shown differ for long values: the message gives the first 32 characters of the value
// and its size in bytes, so 130000 letters do not flood the terminal. rule may be just the
// beginning of the reason, as in the UnknownName case.
struct SubjectCase {
    const char* name;
    std::string entry;  // as given to --subject
    std::string shown;  // as the message names it
    const char* rule;
    friend void PrintTo(const SubjectCase& c, std::ostream* os) { *os << c.name; }
};

class RefusedSubjectEntries : public testing::TestWithParam<SubjectCase> {};

// The plug-in leaves out an entry the library refuses; the command line,
// which was asked for it, writes nothing and says which entry and why.
TEST_P(RefusedSubjectEntries, ExitOneNamingTheEntryAndTheRule) {
    const auto& c = GetParam();
    clitest::TempDir dir;
    // To stdout, to a directory, and through MAKE_SERVER_CERTIFICATE (--san).
    for (int variant : {0, 1, 2}) {
        // CN=kept is an acceptable entry beside the refused one. It proves that a subject with
        // something left in it still counts as a failure, and that the message names only what is
        // missing.
        std::vector<std::string> args{"make-certificate", "--bits", "1024", "--subject", "CN=kept", "--subject", c.entry};
        // Each variant adds at most one option; variant 0 adds none and writes to stdout.
        if (variant == 1) args.insert(args.end(), {"--out", dir / "out"});
        if (variant == 2) args.insert(args.end(), {"--san", "DNS:example.org"});
        const auto r = run(args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(clitest::lineCount(withoutNotes(r.err)), 1u) << r.err;
        // Searched for as one piece, so the rule has to follow its own entry directly.
        EXPECT_NE(r.err.find("the certificate's subject lacks " + c.shown + ": " + c.rule), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("CN=kept"), std::string::npos) << "only the missing entries are named: " << r.err;
    }
    EXPECT_EQ(clitest::listing(dir.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Cli, RefusedSubjectEntries,
    testing::Values(
        SubjectCase{"LowerCaseName", "cn=foo", "cn=foo", "names are case-sensitive short or long names (CN, commonName) "
                                                         "or dotted numbers (2.5.4.3); did you mean CN?"},
        SubjectCase{"UnknownName", "FOO=bar", "FOO=bar", "names are case-sensitive"},
        SubjectCase{"ThreeLetterCountry", "C=USA", "C=USA", "C takes exactly 2 letters"},
        SubjectCase{"LongCommonName", "CN=" + std::string(130000, 'x'), "CN=" + std::string(32, 'x') + "... (130000 bytes)",
                    "CN takes at most 64 characters, not 130000"},
        SubjectCase{"NoName", "=x", "=x", "an entry needs both a name and a value"},
        SubjectCase{"NoValue", "O=", "O=", "an entry needs both a name and a value"}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty note demands an empty stderr, so such rows need options that cause no other note
// either, such as 2048 bits.
struct NoteCase {
    std::vector<std::string> args;
    std::string note;  // empty: no note at all
    friend void PrintTo(const NoteCase& c, std::ostream* os) { *os << casenames::words(c.args); }
};

class Notes : public testing::TestWithParam<NoteCase> {};

// Choices carried out as asked that the caller may not expect: one line each
// on stderr, and the run goes on.
TEST_P(Notes, GoToStderrAndTheRunGoesOn) {
    std::vector<std::string> args{"make-certificate"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const auto r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(clitest::pemLabels(r.out), kLabels);
    // The whole of stderr is compared, so each row may cause one note at most: the md5 row uses a
    // 2048-bit key, and the 1024-bit row signs with sha256.
    if (GetParam().note.empty()) EXPECT_EQ(r.err, "");
    else EXPECT_EQ(r.err, "pellwick make-certificate: note: " + GetParam().note + "\n");
}

// The validity rows sit on both sides of the limit. The certificate starts an hour early, so 825
// days last 825 days and an hour, over the limit, while 824 stay under it. In the row with
// DNS:Localhost and IP:::1, the common names localhost and 0:0::1 count as the same names: case is
// ignored, and the address is compared by value, not spelling.
INSTANTIATE_TEST_SUITE_P(
    Cli, Notes,
    testing::Values(NoteCase{{"--bits", "2048", "--digest", "384"},
                             "digest code 384 is none of 0 to 7; the command signs with sha256"},
                    NoteCase{{"--bits", "2048", "--digest", "-1"},
                             "digest code -1 is none of 0 to 7; the command signs with sha256"},
                    NoteCase{{"--bits", "2048", "--digest", "md5"},
                             "public certificate authorities and linters refuse md5 signatures; clients that trust "
                             "this certificate itself do not check its own signature and mostly accept it"},
                    NoteCase{{"--bits", "2048", "--digest", "1"},
                             "public certificate authorities and linters refuse sha1 signatures; clients that trust "
                             "this certificate itself do not check its own signature and mostly accept it"},
                    NoteCase{{"--bits", "1024", "--digest", "sha256"},
                             "public certificate authorities and linters refuse RSA keys under 2048 bits, such as "
                             "this 1024-bit one; clients that trust the certificate mostly accept it, but OpenSSL at "
                             "security level 2 (Debian's default) refuses it, even to serve it"},
                    NoteCase{{"--bits", "512", "--digest", "sha256"},
                             "public certificate authorities and linters refuse RSA keys under 2048 bits, such as "
                             "this 512-bit one; most clients refuse keys under 1024 bits even when they trust the "
                             "certificate"},
                    NoteCase{{"--bits", "2048", "--san", "DNS:localhost", "--days", "825"},
                             "the certificate is valid for 825 days and the hour before; Apple's platforms (macOS, "
                             "iOS) refuse TLS server certificates valid for more than 825 days (--days 824 or fewer)"},
                    NoteCase{{"--bits", "2048", "--san", "DNS:localhost", "--days", "824"}, ""},
                    NoteCase{{"--bits", "2048", "--days", "3650"}, ""},
                    NoteCase{{"--bits", "2048", "--san", "DNS:localhost", "--subject", "CN=example.org"},
                             "the common name example.org is none of the certificate's --san names; viewers show "
                             "it, but clients match host names against the --san names only"},
                    NoteCase{{"--bits", "2048", "--san", "DNS:Localhost", "--san", "IP:::1", "--subject", "CN=localhost",
                              "--subject", "CN=0:0::1"},
                             ""},
                    NoteCase{{"--bits", "2048", "--digest", "sha384"}, ""}),
    casenames::ByArgs{});

TEST(CliMakeCertificate, AnnouncesALongKeyGenerationOnATerminal) {
    clitest::Launch launch;
    // 8192 bits take long enough to generate for the command to announce it when it runs on a
    // terminal.
    launch.args = {"make-certificate", "--bits", "8192"};
    clitest::TerminalSession session(launch, false, true);
    const std::string shown = session.readTerminalUntil("may take a while");
    EXPECT_NE(shown.find("generating a 8192-bit RSA key; this may take a while"), std::string::npos) << shown;
    session.interrupt();  // the note is what is tested, not the wait
    // The exit status is not checked, since the run was cut short; what matters is that the
    // announcement did not go to stdout, where the PEM texts belong.
    const auto r = session.finish();
    EXPECT_EQ(r.out, "");
}

}  // namespace
