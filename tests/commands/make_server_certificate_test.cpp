// MAKE_SERVER_CERTIFICATE through the host and the built plug-in, and the
// reading of alternative names on its own (the plug-in's code linked in).
#include <climits>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include <openssl/x509v3.h>

#include "AltNames.h"
#include "fixtures/HostTest.h"
#include "fixtures/Commands.h"
#include "fixtures/ServerCertificate.h"

namespace {

using fixtures::AltName;
using fixtures::callMakeServerCertificate;
using Outputs = fixtures::CertificateOutputs;
using Texts = std::vector<std::string>;

// Checks server certificates at two levels. The plug-in tests call the whole command with varied
// subjects, key sizes, days and alternative names, then read the PEM outputs back; a step that
// fails must leave its own output and those of the later steps empty. The AltNameForms tests skip
// the plug-in and give altNameFromText single texts and altNamesFromArray whole arrays, where null
// means refused. The constants here are the shared good input and the names expected from it.
const Texts kNames = {"", "CN", "O"};
const Texts kValues = {"", "pellwick.test", "Pellwick Ltd"};
// Element 0 is not read as a name. Elements 1 to 6 correspond, in this order, to the six entries
// of kExpected.
const Texts kAltNames = {"", "DNS:localhost", "IP:127.0.0.1", "IP:::1", "DNS:*.pellwick.test",
                         "email:admin@pellwick.test", "URI:https://pellwick.test/"};
// Addresses are expected as raw bytes in network order, 4 for IPv4 and 16 for IPv6. The explicit
// length 4 is needed because the literal contains zeros and would otherwise end after its first
// byte.
const std::vector<AltName> kExpected = {{GEN_DNS, "localhost"},
                                        {GEN_IPADD, std::string("\x7f\0\0\x01", 4)},
                                        {GEN_IPADD, std::string(15, '\0') + "\x01"},
                                        {GEN_DNS, "*.pellwick.test"},
                                        {GEN_EMAIL, "admin@pellwick.test"},
                                        {GEN_URI, "https://pellwick.test/"}};

// Gives the faults as text, so that comparing with "" prints what is wrong when a test fails.
std::string problems(const Outputs& out, const std::vector<AltName>& expected) {
    return fixtures::serverOutputProblems(out.request, out.certificate, out.publicKey, out.privateKey, expected);
}

class MakeServerCertificate : public pwtest::PluginTest {};

TEST_F(MakeServerCertificate, CarriesTheNamesAndTheExtensionsOfAServerCertificate) {
    const Outputs out = callMakeServerCertificate(plugin(), 3, 1024, 30, kNames, kValues, kAltNames);
    EXPECT_EQ(problems(out, kExpected), "");
    CertificateOwner certificate = fixtures::readCertificate(out.certificate);
    ASSERT_TRUE(certificate);
    EXPECT_EQ(X509_check_host(certificate.get(), "localhost", 0, 0, nullptr), 1);
    // Matches through *.pellwick.test, whose star stands for exactly one label.
    EXPECT_EQ(X509_check_host(certificate.get(), "www.pellwick.test", 0, 0, nullptr), 1);
    EXPECT_EQ(X509_check_ip_asc(certificate.get(), "127.0.0.1", 0), 1);
    EXPECT_EQ(X509_check_ip_asc(certificate.get(), "::1", 0), 1);
    // The wildcard does not cover the bare domain, and libcrypto ignores the common name once a
    // certificate has DNS names, so the identical CN does not help.
    EXPECT_EQ(X509_check_host(certificate.get(), "pellwick.test", 0, 0, nullptr), 0)
        << "the subject's common name is no host name here";
    // Command 2's rules for the rest: subject, digest; the period starts an hour early.
    EXPECT_EQ(fixtures::digestOfSignature(X509_get_signature_nid(certificate.get())), NID_sha256);
    EXPECT_EQ(fixtures::secondsBetween(X509_get0_notBefore(certificate.get()), X509_get0_notAfter(certificate.get())),
              30 * 86400LL + 3600)
        << "the days asked for, and the hour before the certificate was made";
    EXPECT_EQ(fixtures::nameEntries(X509_get_subject_name(certificate.get())),
              (std::vector<fixtures::NameEntry>{{NID_commonName, "pellwick.test", V_ASN1_UTF8STRING, 0},
                                                {NID_organizationName, "Pellwick Ltd", V_ASN1_UTF8STRING, 1}}));
}

// A client whose clock is behind takes a new server certificate: it starts
// an hour before it is made, and ends the days asked for after that moment.
// Command 2's certificate starts when it is made.
TEST_F(MakeServerCertificate, StartsAnHourBeforeItIsMade) {
    // The two clock readings enclose both calls, so each certificate's moment of making lies
    // between them and the bounds below need no extra tolerance.
    const long long before = std::time(nullptr);
    const Outputs server = callMakeServerCertificate(plugin(), 3, 512, 10, kNames, kValues, {"", "DNS:localhost"});
    const Outputs plain = fixtures::callMakeCertificate(plugin(), 3, 512, 10, kNames, kValues);
    const long long after = std::time(nullptr);
    struct Row {
        const char* what;
        const Outputs& out;
        long long early;
    };
    for (const Row& row : {Row{"command 3", server, 3600}, Row{"command 2", plain, 0}}) {
        SCOPED_TRACE(row.what);
        CertificateOwner certificate = fixtures::readCertificate(row.out.certificate);
        ASSERT_TRUE(certificate);
        const long long start = fixtures::epochSeconds(X509_get0_notBefore(certificate.get()));
        const long long end = fixtures::epochSeconds(X509_get0_notAfter(certificate.get()));
        EXPECT_GE(start, before - row.early);
        EXPECT_LE(start, after - row.early);
        // The end is counted from the moment of making for both commands. The early hour is added
        // in front and does not shift the period: command 3 covers 864000 + 3600 = 867600 seconds,
        // command 2 covers 864000.
        EXPECT_GE(end, before + 10 * 86400LL);
        EXPECT_LE(end, after + 10 * 86400LL);
    }
}

TEST_F(MakeServerCertificate, AnEmptySubjectMakesTheNamesCritical) {
    // Two ways to an empty subject: no elements at all, and arrays of 2 and 3 elements, whose
    // different sizes discard every pair. With no subject, the alternative names are all that
    // identifies the holder, which is why X.509 wants that extension critical.
    for (const auto& [names, values] : {std::pair<Texts, Texts>{{}, {}}, {{"", "CN"}, {"", "a", "b"}}}) {
        const Outputs out = callMakeServerCertificate(plugin(), 3, 1024, 30, names, values, {"", "DNS:localhost"});
        EXPECT_EQ(problems(out, {{GEN_DNS, "localhost"}}), "");
    }
}

// 159 random bits: positive, in at most the 20 octets RFC 5280 allows once
// encoded (a 160th bit would make every other one 21, its top bit needing a
// zero octet before it), and nearly always in all 20.
TEST_F(MakeServerCertificate, EveryCertificateHasASerialNumberOfItsOwnInAtMost20Octets) {
    constexpr int kCertificates = 64;
    std::set<std::string> serials;
    int longest = 0;
    for (int i = 0; i < kCertificates; ++i) {
        const Outputs out = callMakeServerCertificate(plugin(), 3, 512, 1, kNames, kValues, {"", "DNS:localhost"});
        CertificateOwner certificate = fixtures::readCertificate(out.certificate);
        ASSERT_TRUE(certificate);
        serials.insert(fixtures::serialHex(certificate.get()));
        const int octets = fixtures::serialOctets(certificate.get());
        EXPECT_LE(octets, 20) << fixtures::serialHex(certificate.get());
        longest = std::max(longest, octets);
    }
    EXPECT_EQ(serials.size(), static_cast<size_t>(kCertificates));
    EXPECT_EQ(longest, 20);
}

// The failure table: command 2's rows, and names that are missing or in
// none of the four forms, which leave the keys but no request.
TEST_F(MakeServerCertificate, FailedStepsEmptyTheirOutputs) {
    struct Row {
        const char* what;
        int32_t digest, bits, days;
        Texts altNames;
        bool keys, request, certificate;
    };
    const Texts one = {"", "DNS:localhost"};
    // The steps build on each other: keys, then request, then certificate, so a true flag never
    // follows a false one in a row. Refused names stop the request but leave the keys; a refused
    // key size leaves nothing, whatever the names are. Days matter only to the last step, so a
    // period out of range still gives keys and request. One bad element refuses the whole array,
    // even beside a good name.
    const Row rows[] = {
        {"all well", 3, 512, 30, one, true, true, true},
        {"key size 0", 3, 0, 30, one, false, false, false},
        {"key size above the library's maximum", 3, 16385, 30, one, false, false, false},
        {"key size refused, names refused too", 3, -1, 30, {"", "nonsense"}, false, false, false},
        {"SHA-512 does not fit a 512-bit key", 5, 512, 30, one, true, false, false},
        {"days out of range", 3, 512, 24856, one, true, true, false},
        {"days out of range the other way", 3, 512, INT_MIN, one, true, true, false},
        {"no alternative names at all", 3, 512, 30, {}, true, false, false},
        {"element 0 alone does not count", 3, 512, 30, {"DNS:localhost"}, true, false, false},
        {"an empty element", 3, 512, 30, {"", "DNS:localhost", ""}, true, false, false},
        {"one name in none of the forms", 3, 512, 30, {"", "DNS:localhost", "localhost"}, true, false, false},
        {"a kind openssl knows but not this command", 3, 512, 30, {"", "RID:1.2.3"}, true, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Outputs out = callMakeServerCertificate(plugin(), row.digest, row.bits, row.days, kNames, kValues,
                                                      row.altNames);
        EXPECT_EQ(fixtures::pemLabel(out.publicKey), row.keys ? "RSA PUBLIC KEY" : "");
        EXPECT_EQ(fixtures::pemLabel(out.privateKey), row.keys ? "RSA PRIVATE KEY" : "");
        EXPECT_EQ(fixtures::pemLabel(out.request), row.request ? "CERTIFICATE REQUEST" : "");
        EXPECT_EQ(fixtures::pemLabel(out.certificate), row.certificate ? "CERTIFICATE" : "");
        if (row.certificate) {
            // The expected list is fixed, so a row that issues a certificate must use the names in
            // one.
            EXPECT_EQ(problems(out, {{GEN_DNS, "localhost"}}), "");
        }
    }
}

// One name as written, and what it becomes ("" when refused). Host names
// outside ASCII become A-labels where ICU converts them, and are refused in
// the Windows build.
TEST(AltNameForms, EachFormTakesOnlyWellFormedValues) {
#ifdef _WIN32
    constexpr bool kConverts = false;
#else
    constexpr bool kConverts = true;
#endif
    struct Row {
        std::string text;
        int type;  // 0: refused
        std::string value;
    };
    const std::string v4Loopback("\x7f\0\0\x01", 4);
    const std::string v6Mapped = std::string(10, '\0') + std::string("\xff\xff\x7f\0\0\x01", 6);
    const std::string v6Docs = std::string("\x20\x01\x0d\xb8", 4) + std::string(11, '\0') + "\x01";
    const Row rows[] = {
        {"DNS:localhost", GEN_DNS, "localhost"},
        {"DNS:WWW.Example.ORG", GEN_DNS, "WWW.Example.ORG"},
        {"DNS:_sip._tcp.example.org", GEN_DNS, "_sip._tcp.example.org"},
        {"DNS:*.example.org", GEN_DNS, "*.example.org"},
        {"DNS:xn--bcher-kva.example", GEN_DNS, "xn--bcher-kva.example"},
        {"DNS:XN--BCHER-KVA.Example", GEN_DNS, "XN--BCHER-KVA.Example"},  // as written: case is the client's
        {"DNS:*.xn--bcher-kva.example", GEN_DNS, "*.xn--bcher-kva.example"},
        {"DNS:xn--zca.de", GEN_DNS, "xn--zca.de"},  // ß
        // A label written as an A-label must be one: Punycode that decodes
        // to letters outside ASCII and encodes back to itself.
        {"DNS:xn--a.com", 0, ""},               // decodes to U+0080, a control
        {"DNS:xn--bcher-kva2.example", 0, ""},  // cut short
        {"DNS:xn--99999999999a.example", 0, ""},  // past any code point
        // Where the build converts names, the letters are held to the same
        // rules as a name typed outside ASCII (here a joiner between Latin
        // letters); elsewhere only the encoding is judged.
        {"DNS:xn--ab-m1t.example", kConverts ? 0 : GEN_DNS, kConverts ? "" : "xn--ab-m1t.example"},
        {"DNS:" + std::string(63, 'a') + ".org", GEN_DNS, std::string(63, 'a') + ".org"},
        {"DNS:" + std::string(64, 'a') + ".org", 0, ""},
        {"DNS:" + std::string(61, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
             std::string(63, 'd'),
         GEN_DNS, std::string(61, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
                      std::string(63, 'd')},
        {"DNS:" + std::string(62, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
             std::string(63, 'd'),
         0, ""},
        {"DNS:", 0, ""},
        {"DNS:example.org.", 0, ""},
        {"DNS:.example.org", 0, ""},
        {"DNS:a..example.org", 0, ""},
        {"DNS:-a.example.org", 0, ""},
        {"DNS:a-.example.org", 0, ""},
        {"DNS:exa mple.org", 0, ""},
        {"DNS:example.org,DNS:evil.org", 0, ""},
        {std::string("DNS:example.org\0.evil.org", 26), 0, ""},
        {"DNS:*", 0, ""},
        {"DNS:*.com", 0, ""},                          // a wildcard directly above a single label
        {"DNS:*.localhost", 0, ""},
        {"DNS:*.xn--zckzah", 0, ""},
        {"DNS:*.co.uk", GEN_DNS, "*.co.uk"},           // two labels: the rule stops there
        {"DNS:*.a.b", GEN_DNS, "*.a.b"},
        {"DNS:*.com.", 0, ""},
        {"DNS:*..com", 0, ""},
        {"DNS:*.*.example.org", 0, ""},
        {"DNS:f*.example.org", 0, ""},
        {"DNS: localhost", 0, ""},
        {"dns:localhost", 0, ""},
        {"DNS:bücher.example", kConverts ? GEN_DNS : 0, kConverts ? "xn--bcher-kva.example" : ""},
        {"DNS:Bücher.Example", kConverts ? GEN_DNS : 0, kConverts ? "xn--bcher-kva.example" : ""},
        {"DNS:*.bücher.example", kConverts ? GEN_DNS : 0, kConverts ? "*.xn--bcher-kva.example" : ""},
        {"DNS:*.テスト", 0, ""},                         // converted, still one label under the wildcard
        {"DNS:faß.de", kConverts ? GEN_DNS : 0, kConverts ? "xn--fa-hia.de" : ""},  // not fass.de
        {"DNS:例え.テスト", kConverts ? GEN_DNS : 0, kConverts ? "xn--r8jz45g.xn--zckzah" : ""},
        {"DNS:\xef\xbd\x85xample.org", kConverts ? GEN_DNS : 0, kConverts ? "example.org" : ""},  // full-width e
        {"DNS:bü cher.example", 0, ""},
        {"DNS:-bücher.example", 0, ""},
        {"DNS:a\xe2\x80\x8d" "b.example", 0, ""},            // a joiner between Latin letters
        {"DNS:\xd7\x90" "1a.example", 0, ""},                // Hebrew then Latin in one label
        {"DNS:bücher\xef\xbc\x8e" "example,evil", 0, ""},    // full-width dot, then a comma
        {"DNS:\xc3", 0, ""},                                  // cut UTF-8
        {"DNS:" + std::string(60, 'a') + "ü", 0, ""},         // an A-label over 63 letters
        {"IP:127.0.0.1", GEN_IPADD, v4Loopback},
        {"IP:0.0.0.0", GEN_IPADD, std::string(4, '\0')},
        {"IP:255.255.255.255", GEN_IPADD, "\xff\xff\xff\xff"},
        {"IP:256.0.0.1", 0, ""},
        {"IP:127.0.0", 0, ""},
        {"IP:127.0.0.1.", 0, ""},
        {"IP:127.0.0.01", 0, ""},
        {"IP:127.0.0.1 ", 0, ""},
        {"IP: 127.0.0.1", 0, ""},
        {"IP:127.0.0.1/8", 0, ""},
        {"IP:+127.0.0.1", 0, ""},
        {"IP:0x7f.0.0.1", 0, ""},
        {"IP:2130706433", 0, ""},
        {"IP:::1", GEN_IPADD, std::string(15, '\0') + "\x01"},
        {"IP:::", GEN_IPADD, std::string(16, '\0')},
        {"IP:2001:DB8::1", GEN_IPADD, v6Docs},
        {"IP:2001:0db8:0000:0000:0000:0000:0000:0001", GEN_IPADD, v6Docs},
        {"IP:::ffff:127.0.0.1", GEN_IPADD, v6Mapped},
        {"IP:1:2:3:4:5:6:7::", GEN_IPADD, std::string("\0\x01\0\x02\0\x03\0\x04\0\x05\0\x06\0\x07\0\0", 16)},
        {"IP:1:2:3:4:5:6:7:8:9", 0, ""},
        {"IP:1:2:3:4:5:6:7:8::", 0, ""},
        {"IP:1::2::3", 0, ""},
        {"IP:1:::2", 0, ""},
        {"IP::1", 0, ""},
        {"IP:1:", 0, ""},
        {"IP:12345::1", 0, ""},
        {"IP:fe80::1%eth0", 0, ""},
        {"IP:::1.2.3.4.5", 0, ""},
        {"IP:1.2.3.4::", 0, ""},
        {"IP:", 0, ""},
        {"IP:localhost", 0, ""},
        {"email:admin@example.org", GEN_EMAIL, "admin@example.org"},
        {"email:admin", 0, ""},
        {"email:@example.org", 0, ""},
        {"email:a@b@example.org", 0, ""},
        {"email:admin@", 0, ""},
        {"email:ad min@example.org", 0, ""},
        {"email:admin@*.example.org", 0, ""},
        {"email:jürg@example.org", 0, ""},
        {"URI:https://example.org/a?b=c#d", GEN_URI, "https://example.org/a?b=c#d"},
        {"URI:urn:uuid:6e8bc430-9c3a-11d9-9669-0800200c9a66", GEN_URI, "urn:uuid:6e8bc430-9c3a-11d9-9669-0800200c9a66"},
        {"URI:example.org", 0, ""},
        {"URI:https:", 0, ""},
        {"URI::x", 0, ""},
        {"URI:1http://example.org", 0, ""},
        {"URI:https://example.org/a b", 0, ""},
        {"URI:https://bücher.example/", 0, ""},
        {"", 0, ""},
        {"localhost", 0, ""},
        {"RID:1.2.3", 0, ""},
        {"dirName:CN=x", 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        GeneralNameOwner name = altNameFromText(row.text);
        if (row.type == 0) {
            EXPECT_EQ(name, nullptr);
            continue;
        }
        ASSERT_NE(name, nullptr);
        GeneralNamesOwner one(GENERAL_NAMES_new());
        ASSERT_TRUE(sk_GENERAL_NAME_push(one.get(), name.get()));
        name.release();
        EXPECT_EQ(fixtures::altNamesOf(one.get()), (std::vector<AltName>{{row.type, row.value}}));
    }
}

// A host text that does not convert to UTF-8 whole is refused, not cut
// short at the fault.
TEST(AltNameForms, TextsWithUnpairedSurrogatesOrZerosAreRefused) {
    // A high surrogate with no partner, a low one alone, and a zero inside the text. The length 11
    // counts 8 characters, the zero and 2 more; without it the string would end at the zero and
    // read DNS:host.
    const std::u16string faults[] = {u"DNS:host\xD800.example", u"DNS:host\xDC00", std::u16string(u"DNS:host\0.x", 11)};
    for (const std::u16string& fault : faults) {
        ARRAY_TEXT names;
        names.appendUTF16String(CUTF16String(u""));
        names.appendUTF16String(CUTF16String(u"DNS:localhost"));
        // Built from iterators so that the embedded zero reaches the array. The valid name before
        // it shows that one faulty element refuses the whole array.
        names.appendUTF16String(CUTF16String(fault.begin(), fault.end()));
        EXPECT_EQ(altNamesFromArray(names), nullptr);
    }
    ARRAY_TEXT fine;
    fine.appendUTF16String(CUTF16String(u"ignored"));
    fine.appendUTF16String(CUTF16String(u"DNS:localhost"));
    // These two surrogates form a proper pair, so the text converts to UTF-8 and is refused by the
    // rule for URIs instead.
    fine.appendUTF16String(CUTF16String(u"URI:https://example.org/\xD83D\xDE00"));
    EXPECT_EQ(altNamesFromArray(fine), nullptr) << "a URI outside ASCII";
    // Only element 2 changes and the array is then accepted, so that element alone caused the
    // refusal; the word in element 0, which has none of the four forms, does no harm.
    fine.setUTF16StringAtIndex(CUTF16String(u"IP:10.0.0.1"), 2);
    GeneralNamesOwner names = altNamesFromArray(fine);
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(fixtures::altNamesOf(names.get()),
              (std::vector<AltName>{{GEN_DNS, "localhost"}, {GEN_IPADD, std::string("\x0a\0\0\x01", 4)}}));
}

}  // namespace
