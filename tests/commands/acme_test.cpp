// The ACME commands through the host and the built plug-in, with no server:
// the keys they make, request bodies whose signatures this test checks with
// libcrypto's verification (ECDSA's r||s turned back into DER here), a key
// authorization against a fixed key, the order's request, and
// every input they refuse, each at its limit.
#include <climits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include "fixtures/HostTest.h"
#include "fixtures/Pem.h"

namespace {

using nlohmann::json;
using Texts = std::vector<std::string>;

std::string base64UrlDecode(std::string text) {
    for (char& c : text) c = c == '-' ? '+' : c == '_' ? '/' : c;
    const size_t padding = (4 - text.size() % 4) % 4;
    text.append(padding, '=');
    std::string out(text.size() / 4 * 3, '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                       reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (length < 0) return "\x01invalid";
    out.resize(static_cast<size_t>(length) - padding);
    return out;
}

std::string base64UrlEncode(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    out.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                                   reinterpret_cast<const unsigned char*>(bytes.data()),
                                                   static_cast<int>(bytes.size()))));
    while (!out.empty() && out.back() == '=') out.pop_back();
    for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
    return out;
}

std::string sha256(const std::string& bytes) {
    unsigned char digest[32];
    EVP_Digest(bytes.data(), bytes.size(), digest, nullptr, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<char*>(digest), 32);
}

std::string bioText(BIO* bio) {
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<size_t>(length));
}

class AcmeCommands : public pwtest::PluginTest {
protected:
    // A command of text inputs and text outputs; every output holds text before the call.
    Texts call(const char* name, const Texts& in, int outputs) {
        pwhost::Call call;
        for (const std::string& text : in) call.addText(text);
        for (int i = 0; i < outputs; ++i) call.addText("stale text from before the call");
        call.run(plugin(), name);
        Texts out;
        for (int i = 0; i < outputs; ++i) out.push_back(call.text(static_cast<int>(in.size()) + 1 + i));
        return out;
    }
    std::string key(const std::string& kind) { return call("ACME_KEY", {kind}, 1)[0]; }
    std::string jws(const std::string& accountKey, const std::string& kid, const std::string& url,
                    const std::string& nonce, const std::string& payload) {
        return call("ACME_JWS", {accountKey, kid, url, nonce, payload}, 1)[0];
    }
    Texts csr(const Texts& names, const std::string& kind, const std::string& given) {
        pwhost::Call call;
        call.addTextArray(names);
        call.addText(kind);
        call.addText(given);
        call.addText("stale");
        call.addText("stale");
        call.run(plugin(), "ACME_CSR");
        return {call.text(4), call.text(5)};
    }
};

// The JWS's signature checked with the key: RS256 as it is, ES256 and ES384
// from r||s back to the DER form that libcrypto verifies.
bool signatureVerifies(EVP_PKEY* key, const std::string& input, std::string signature) {
    const bool ec = EVP_PKEY_base_id(key) == EVP_PKEY_EC;
    const EVP_MD* digest = ec && EVP_PKEY_bits(key) == 384 ? EVP_sha384() : EVP_sha256();
    if (ec) {
        const size_t width = EVP_PKEY_bits(key) == 384 ? 48 : 32;
        if (signature.size() != 2 * width) return false;
        ECDSA_SIG* parsed = ECDSA_SIG_new();
        const auto* raw = reinterpret_cast<const unsigned char*>(signature.data());
        ECDSA_SIG_set0(parsed, BN_bin2bn(raw, static_cast<int>(width), nullptr),
                       BN_bin2bn(raw + width, static_cast<int>(width), nullptr));
        unsigned char* der = nullptr;
        const int length = i2d_ECDSA_SIG(parsed, &der);
        signature.assign(reinterpret_cast<char*>(der), static_cast<size_t>(length));
        OPENSSL_free(der);
        ECDSA_SIG_free(parsed);
    }
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    const bool ok = EVP_DigestVerifyInit(context, nullptr, digest, nullptr, key) == 1 &&
                    EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                                     reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1;
    EVP_MD_CTX_free(context);
    return ok;
}

TEST_F(AcmeCommands, MakesKeysOfEachKind) {
    struct Case {
        std::string kind;
        int type;  // EVP_PKEY_*, or 0: refused
        int bits;
        std::string label;
    };
    for (const Case& c : std::vector<Case>{{"", EVP_PKEY_EC, 256, "PRIVATE KEY"},
                                           {"p256", EVP_PKEY_EC, 256, "PRIVATE KEY"},
                                           {"P-256", EVP_PKEY_EC, 256, "PRIVATE KEY"},
                                           {"ec", EVP_PKEY_EC, 256, "PRIVATE KEY"},
                                           {"p384", EVP_PKEY_EC, 384, "PRIVATE KEY"},
                                           {"rsa", EVP_PKEY_RSA, 2048, "RSA PRIVATE KEY"},
                                           {"RSA:2048", EVP_PKEY_RSA, 2048, "RSA PRIVATE KEY"},
                                           {"rsa:2047", 0, 0, ""},
                                           {"rsa:8193", 0, 0, ""},
                                           {"rsa:", 0, 0, ""},
                                           {"p521", 0, 0, ""},
                                           {"dsa", 0, 0, ""}}) {
        const std::string pem = key(c.kind);
        if (c.type == 0) {
            EXPECT_EQ(pem, "") << c.kind;
            continue;
        }
        EXPECT_EQ(fixtures::pemLabel(pem), c.label) << c.kind;
        const PkeyOwner read = fixtures::readPrivateKey(pem);
        ASSERT_TRUE(read) << c.kind;
        EXPECT_EQ(EVP_PKEY_base_id(read.get()), c.type) << c.kind;
        EXPECT_EQ(EVP_PKEY_bits(read.get()), c.bits) << c.kind;
    }
}

TEST_F(AcmeCommands, SignsFlattenedBodiesThatVerify) {
    for (const std::string kind : {"p256", "p384", "rsa"}) {
        const std::string accountKey = key(kind);
        const PkeyOwner read = fixtures::readPrivateKey(accountKey);
        ASSERT_TRUE(read);
        const std::string url = R"(https://acme.test/new-"order"\x)";  // quoted in the header, not cut
        for (const std::string kid : {"", "https://acme.test/acct/1"}) {
            for (const std::string payload : {R"({"identifiers":[{"type":"dns","value":"test.example"}]})", ""}) {
                const std::string body = jws(accountKey, kid, url, "bm9uY2U_-x", payload);
                const json flattened = json::parse(body);
                ASSERT_EQ(flattened.size(), 3u) << body;
                const std::string protectedPart = flattened["protected"];
                const json header = json::parse(base64UrlDecode(protectedPart));
                EXPECT_EQ(header["alg"], kind == "rsa" ? "RS256" : kind == "p384" ? "ES384" : "ES256");
                EXPECT_EQ(header["url"], url);
                EXPECT_EQ(header["nonce"], "bm9uY2U_-x");
                if (kid.empty()) {
                    EXPECT_FALSE(header.contains("kid"));
                    EXPECT_EQ(header["jwk"]["kty"], kind == "rsa" ? "RSA" : "EC") << header.dump();
                } else {
                    EXPECT_EQ(header["kid"], kid);
                    EXPECT_FALSE(header.contains("jwk"));
                }
                // POST-as-GET: the payload is the empty string, not "{}" nor absent.
                EXPECT_EQ(flattened["payload"], base64UrlEncode(payload));
                EXPECT_TRUE(signatureVerifies(read.get(), protectedPart + "." + flattened["payload"].get<std::string>(),
                                              base64UrlDecode(flattened["signature"])))
                    << kind << " " << body;
            }
        }
    }
}

TEST_F(AcmeCommands, RefusesWhatCannotBeSigned) {
    const std::string accountKey = key("p256");
    EXPECT_NE(jws(accountKey, "", "https://acme.test/", "n", std::string(1 << 20, 'x')), "") << "the longest payload";
    EXPECT_EQ(jws(accountKey, "", "https://acme.test/", "n", std::string((1 << 20) + 1, 'x')), "");
    EXPECT_NE(jws(accountKey, std::string(8192, 'k'), "https://acme.test/", "n", ""), "") << "the longest account URL";
    EXPECT_EQ(jws(accountKey, std::string(8193, 'k'), "https://acme.test/", "n", ""), "");
    EXPECT_EQ(jws(accountKey, "", "", "n", ""), "") << "no URL";
    EXPECT_EQ(jws(accountKey, "", "https://acme.test/", "", ""), "") << "no nonce";
    EXPECT_EQ(jws(accountKey, "", "https://acme.test/", "n=", ""), "") << "a nonce is base64url";
    EXPECT_EQ(jws("", "", "https://acme.test/", "n", ""), "") << "no key";

    // An encrypted key is refused, never asked a pass phrase for; an RSA key
    // under 2048 bits signs no request.
    const PkeyOwner read = fixtures::readPrivateKey(accountKey);
    BioOwner bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PKCS8PrivateKey(bio.get(), read.get(), EVP_aes_128_cbc(), nullptr, 0, nullptr, const_cast<char*>("pw"));
    const std::string encrypted = bioText(bio.get());
    EXPECT_EQ(jws(encrypted, "", "https://acme.test/", "n", ""), "");
    EXPECT_EQ(call("ACME_KEY_AUTHORIZATION", {encrypted, "token"}, 2), (Texts{"", ""}));
    const PkeyOwner small(EVP_RSA_gen(1024));
    BioOwner smallBio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(smallBio.get(), small.get(), nullptr, nullptr, 0, nullptr, nullptr);
    const std::string smallPem = bioText(smallBio.get());
    EXPECT_EQ(jws(smallPem, "", "https://acme.test/", "n", ""), "");
    EXPECT_NE(jws(key("rsa"), "", "https://acme.test/", "n", ""), "");
}

TEST_F(AcmeCommands, AuthorizesWithTheKeysThumbprint) {
    // A fixed P-256 key, made from its d; the thumbprint input is the RFC
    // 7638 form of its public JWK, written here from the coordinates that
    // Python's cryptography computes for that d.
    const std::string d = base64UrlDecode("ZmiwyVddp4E-mTQrzTvViyVU62Ruzshigi4ez05PNHE");
    EC_KEY* ec = EC_KEY_new_by_curve_name(NID_X9_62_prime256v1);
    BIGNUM* secret = BN_bin2bn(reinterpret_cast<const unsigned char*>(d.data()), static_cast<int>(d.size()), nullptr);
    EC_POINT* point = EC_POINT_new(EC_KEY_get0_group(ec));
    EC_POINT_mul(EC_KEY_get0_group(ec), point, secret, nullptr, nullptr, nullptr);
    EC_KEY_set_private_key(ec, secret);
    EC_KEY_set_public_key(ec, point);
    PkeyOwner example(EVP_PKEY_new());
    EVP_PKEY_assign_EC_KEY(example.get(), ec);
    EC_POINT_free(point);
    BN_free(secret);
    BioOwner bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(bio.get(), example.get(), nullptr, nullptr, 0, nullptr, nullptr);
    const std::string pem = bioText(bio.get());

    const std::string jwk = R"({"crv":"P-256","kty":"EC","x":"j7zqR6DpZvVCfQ1iSUgTzpaD9I9zOJ4nVuBgF2fIT2s",)"
                            R"("y":"J8yEDN--9GGlKS_wDAsPwSkcX1OjVwGRlV_PGwMEvPQ"})";
    const std::string token = "evaGxfADs6pSRb2LAv9IZf17Dt3juxGJ-PCt92wr-oA";  // RFC 8555 §8.3's
    const std::string keyAuthorization = token + "." + base64UrlEncode(sha256(jwk));
    EXPECT_EQ(call("ACME_KEY_AUTHORIZATION", {pem, token}, 2), (Texts{keyAuthorization, base64UrlEncode(sha256(keyAuthorization))}));
    // The jwk of a new account's header is that same JWK.
    const json header = json::parse(base64UrlDecode(json::parse(jws(pem, "", "https://acme.test/", "n", ""))["protected"]));
    EXPECT_EQ(header["jwk"].dump(), jwk);

    for (const std::string& bad : Texts{"", "../../etc/passwd", "to/ken", "to.ken", "token=", std::string(8193, 'a')})
        EXPECT_EQ(call("ACME_KEY_AUTHORIZATION", {pem, bad}, 2), (Texts{"", ""})) << bad.substr(0, 20);
    EXPECT_EQ(call("ACME_KEY_AUTHORIZATION", {pem, std::string(8192, 'a')}, 2)[0].size(), 8192u + 1 + 43);
}

TEST_F(AcmeCommands, MakesTheRequestFinalizeTakes) {
    struct Case {
        Texts names;
        std::string commonName;   // "" for none
        std::vector<std::string> altNames;  // as "DNS:x" / "IP:x"
    };
    const std::string longName = std::string(60, 'a') + ".test";  // 65 characters: no common name
    for (const Case& c : std::vector<Case>{
             {{"", "test.example"}, "test.example", {"DNS:test.example"}},
             {{"ignored", "test.example", "www.test.example", "*.api.test.example"},
              "test.example",
              {"DNS:test.example", "DNS:www.test.example", "DNS:*.api.test.example"}},
             {{"", "IP:192.0.2.1", "DNS:test.example"}, "", {"IP:192.0.2.1", "DNS:test.example"}},
             {{"", longName}, "", {"DNS:" + longName}}}) {
        const Texts out = csr(c.names, "", "");
        ASSERT_NE(out[0], "") << c.names[1];
        EXPECT_EQ(fixtures::pemLabel(out[1]), "PRIVATE KEY");
        EXPECT_EQ(out[0].find_first_of("+/="), std::string::npos) << "base64url: " << out[0];
        const std::string der = base64UrlDecode(out[0]);
        const auto* p = reinterpret_cast<const unsigned char*>(der.data());
        RequestOwner request(d2i_X509_REQ(nullptr, &p, static_cast<long>(der.size())));
        ASSERT_TRUE(request);
        const PkeyOwner key = fixtures::readPrivateKey(out[1]);
        EXPECT_EQ(X509_REQ_verify(request.get(), key.get()), 1) << "signed with the key given back";
        char commonName[256] = {};
        X509_NAME_get_text_by_NID(X509_REQ_get_subject_name(request.get()), NID_commonName, commonName, sizeof commonName);
        EXPECT_EQ(commonName, c.commonName);
        STACK_OF(X509_EXTENSION)* extensions = X509_REQ_get_extensions(request.get());
        auto* names = static_cast<GENERAL_NAMES*>(X509V3_get_d2i(extensions, NID_subject_alt_name, nullptr, nullptr));
        std::vector<std::string> found;
        for (int i = 0; names && i < sk_GENERAL_NAME_num(names); ++i) {
            const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
            if (name->type == GEN_DNS)
                found.push_back("DNS:" + std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(name->d.dNSName))));
            if (name->type == GEN_IPADD) {
                const unsigned char* a = ASN1_STRING_get0_data(name->d.iPAddress);
                found.push_back("IP:" + std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) +
                                "." + std::to_string(a[3]));
            }
        }
        EXPECT_EQ(found, c.altNames);
        GENERAL_NAMES_free(names);
        sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free);
    }
}

TEST_F(AcmeCommands, KeepsAKeyGivenAndRefusesWhatNoServerTakes) {
    const std::string given = key("rsa");
    const Texts out = csr({"", "test.example"}, "p256", given);
    ASSERT_NE(out[0], "");
    EXPECT_EQ(out[1], given) << "the key given, not one of the kind";

    Texts many{""};
    for (int i = 0; i < 1000; ++i) many.push_back(std::string("n") += std::to_string(i) += ".test.example");
    EXPECT_NE(csr(many, "", "")[0], "") << "the most names";
    many.push_back("one.more.test.example");
    EXPECT_EQ(csr(many, "", ""), (Texts{"", ""}));
    for (const Texts& names : std::vector<Texts>{{}, {""}, {"", "test.example", "bad..name"}, {"", "-x.example"},
                                                 {"", "email:a@test.example"}})
        EXPECT_EQ(csr(names, "", ""), (Texts{"", ""})) << names.size();
    EXPECT_EQ(csr({"", "test.example"}, "rsa:1024", ""), (Texts{"", ""}));
    EXPECT_EQ(csr({"", "test.example"}, "", "not a key"), (Texts{"", ""}));
}

}  // namespace
