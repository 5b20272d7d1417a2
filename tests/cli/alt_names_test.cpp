// --san values as people type them: each bare form is read as the name it
// looks like, and a value refused is named with the rule it breaks. The
// command line checks before anything is made; the plug-in judges what it
// is handed, and the two agree on every name of the table.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fixtures/CaseNames.h"
#include "fixtures/CliRun.h"
#include "fixtures/Commands.h"
#include "fixtures/HostTest.h"
#include "fixtures/ServerCertificate.h"

namespace {

using fixtures::AltName;

struct NameCase {
    std::string given;              // as typed after --san
    std::string prefixed;           // what the plug-in is handed; empty where nothing is
    std::optional<AltName> held;    // what the certificate holds; none: refused
    std::string reason;             // the words of the refusal
    friend void PrintTo(const NameCase& c, std::ostream* os) { *os << c.given; }
};

AltName dns(const std::string& name) { return {GEN_DNS, name}; }
AltName ip(const std::string& octets) { return {GEN_IPADD, octets}; }

const std::string kLabel63(63, 'a');
const std::string k253 = kLabel63 + "." + kLabel63 + "." + kLabel63 + "." + std::string(61, 'b');  // 253 in all

const NameCase kCases[] = {
    {"localhost", "DNS:localhost", dns("localhost"), ""},
    {"*.example.com", "DNS:*.example.com", dns("*.example.com"), ""},
    {"_sip._tcp.example.com", "DNS:_sip._tcp.example.com", dns("_sip._tcp.example.com"), ""},
    {kLabel63 + ".test", "DNS:" + kLabel63 + ".test", dns(kLabel63 + ".test"), ""},
    {k253, "DNS:" + k253, dns(k253), ""},
    {"127.0.0.1", "IP:127.0.0.1", ip(std::string("\x7f\0\0\x01", 4)), ""},
    {"::1", "IP:::1", ip(std::string(15, '\0') + "\x01"), ""},
    {"[::1]", "IP:::1", ip(std::string(15, '\0') + "\x01"), ""},
    {"::ffff:192.0.2.1", "IP:::ffff:192.0.2.1", ip(std::string(10, '\0') + std::string("\xff\xff\xc0\x00\x02\x01", 6)), ""},
    {"1:2:3:4:5:6:7::", "IP:1:2:3:4:5:6:7::", ip(std::string("\0\1\0\2\0\3\0\4\0\5\0\6\0\7\0\0", 16)), ""},
    {"user@example.com", "email:user@example.com", AltName{GEN_EMAIL, "user@example.com"}, ""},
    {"https://example.com/a?b=1", "URI:https://example.com/a?b=1", AltName{GEN_URI, "https://example.com/a?b=1"}, ""},
    {"DNS:localhost", "DNS:localhost", dns("localhost"), ""},
    {"IP:::1", "IP:::1", ip(std::string(15, '\0') + "\x01"), ""},
    {"URI:urn:isbn:0451450523", "URI:urn:isbn:0451450523", AltName{GEN_URI, "urn:isbn:0451450523"}, ""},

    {"*.localhost", "DNS:*.localhost", {}, "'*.localhost' (a host name) is refused: a wildcard stands for the first "
                                          "label above two labels or more (*.example.com)"},
    {"DNS:*", "DNS:*", {}, "'DNS:*' is refused: a wildcard stands for the first label"},
    {"f*.example.com", "DNS:f*.example.com", {}, "'*' stands only as a whole first label"},
    {"a..b", "DNS:a..b", {}, "an empty label"},
    {"example.com.", "DNS:example.com.", {}, "ends with a dot"},
    {"-a.example", "DNS:-a.example", {}, "the label '-a' starts or ends with '-'"},
    {"a b.example", "DNS:a b.example", {}, "a space is not a letter, a digit, '-' or '_'"},
    {std::string(64, 'a') + ".test", "DNS:" + std::string(64, 'a') + ".test", {}, "is longer than 63 characters"},
    {k253 + "b", "DNS:" + k253 + "b", {}, "it is longer than 253 characters"},
    {"DNS:", "DNS:", {}, "the host name is empty"},
    {"1.2.3.04", "IP:1.2.3.04", {}, "'04' has a leading zero"},
    {"1.2.3.256", "IP:1.2.3.256", {}, "'256' is over 255"},
    {"1.2.3", "IP:1.2.3", {}, "four numbers, not 3"},
    {"IP:1.2.3.4.5", "IP:1.2.3.4.5", {}, "four numbers, not more"},
    {"fe80::1%eth0", "IP:fe80::1%eth0", {}, "a zone (%eth0) has no place in a certificate"},
    {"1::2::3", "IP:1::2::3", {}, "'::' may stand only once"},
    {"1:2:3:4:5:6:7", "IP:1:2:3:4:5:6:7", {}, "eight groups, not 7"},
    {"1:2:3:4:5:6:7:8::", "IP:1:2:3:4:5:6:7:8::", {}, "at most seven groups"},
    {"12345::1", "IP:12345::1", {}, "'12345' is not a group of one to four hexadecimal digits"},
    {"x@y@example.com", "email:x@y@example.com", {}, "more than one '@'"},
    {"@example.com", "email:@example.com", {}, "nothing stands before the '@'"},
    {"a@b..example", "email:a@b..example", {}, "its domain: it has an empty label"},
    {"http://exa mple.com/", "URI:http://exa mple.com/", {}, "a URI is visible ASCII only"},
    {"URI:1http://x", "URI:1http://x", {}, "a URI's scheme starts with a letter"},
    {"URI:http:", "URI:http:", {}, "nothing follows the scheme"},
    {"localhost:8443", "", {}, "a name takes no port: give localhost"},
    {"dns:localhost", "", {}, "the prefix is written DNS:"},
    {"foo:bar", "", {}, "it is none of a host name, an IP address"},
};

// A case is named by its place and the start of its value.
std::string caseName(const testing::TestParamInfo<NameCase>& info) {
    return casenames::numbered(info.index, info.param.given.substr(0, 40));
}

class AltNameInput : public testing::TestWithParam<NameCase> {};

TEST_P(AltNameInput, TakesTheNameItLooksLikeOrSaysWhyNot) {
    const NameCase& c = GetParam();
    // A subject of its own: the default, the first host name, cannot hold one over 64 characters.
    const auto r = clitest::run({"make-certificate", "--bits", "512", "--subject", "CN=x", "--san", c.given});
    if (c.held) {
        ASSERT_EQ(r.status, 0) << r.err;
        const auto blocks = clitest::pemBlocks(r.out);
        ASSERT_EQ(blocks.size(), 4u);
        CertificateOwner certificate = fixtures::readCertificate(blocks[1]);
        ASSERT_TRUE(certificate);
        EXPECT_EQ(fixtures::certificateAltNames(certificate.get()), std::vector<AltName>{*c.held});
    } else {
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("option --san: '" + c.given + "'"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Cli, AltNameInput, testing::ValuesIn(kCases), caseName);

// What the command line refuses before the call, the plug-in refuses too:
// none of its checks turns away a name the plug-in would take.
class AltNamesAgree : public pwtest::PluginTest, public testing::WithParamInterface<NameCase> {};

TEST_P(AltNamesAgree, WithThePlugin) {
    const NameCase& c = GetParam();
    if (c.prefixed.empty()) GTEST_SKIP() << "no name is handed over";
    const auto out = fixtures::callMakeServerCertificate(plugin(), 3, 512, 1, {"", "CN"}, {"", "x"}, {"", c.prefixed});
    EXPECT_EQ(!out.request.empty(), c.held.has_value()) << c.prefixed;
}

INSTANTIATE_TEST_SUITE_P(Cli, AltNamesAgree, testing::ValuesIn(kCases), caseName);

}  // namespace
