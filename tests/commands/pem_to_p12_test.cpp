// PEM_TO_P12: a certificate, its key and a chain into a PKCS#12 container,
// as current OpenSSL writes one or in the legacy form. The writer gives the
// bytes libcrypto's own steps give for the same salts and IVs; the command's
// containers open with PKCS12_parse and with P12_TO_PEM; what it refuses
// gives an empty BLOB.
#include <openssl/pem.h>
#include <openssl/pkcs12.h>

#include <cstring>
#include <string>
#include <vector>

#include "Pkcs12Write.h"
#include "fixtures/Chains.h"
#include "fixtures/Commands.h"
#include "fixtures/HostTest.h"
#include "fixtures/Pem.h"
#include "fixtures/Pkcs12Reference.h"
#include "fixtures/Pkcs12WriteReference.h"

namespace {

using fixtures::Issued;
using fixtures::makeIssued;

// Runs a PEM writer against a memory BIO and returns the text it left there. The writer's result
// is not looked at, so a write that fails shows as an empty or short string.
template <class Writer>
std::string pem(Writer&& write) {
    BioOwner bio(BIO_new(BIO_s_mem()));
    write(bio.get());
    char* data = nullptr;
    // The pointer is into the BIO's own buffer, so the string must copy the bytes before bio is
    // freed on return.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(length));
}

// PEM_write_bio_PrivateKey writes PKCS#8 for a key of any kind, and with no cipher given it stays
// unencrypted.
std::string pkcs8Pem(EVP_PKEY* key) {
    return pem([key](BIO* b) { return PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr); });
}
// For RSA keys alone: EVP_PKEY_get0_RSA lends the key's RSA part and gives null for other kinds.
// P12_TO_PEM returns RSA keys in this form, so the tests compare its output with this text and not
// with the PKCS#8 they put in.
std::string pkcs1Pem(EVP_PKEY* key) {
    return pem([key](BIO* b) {
        return PEM_write_bio_RSAPrivateKey(b, EVP_PKEY_get0_RSA(key), nullptr, nullptr, 0, nullptr, nullptr);
    });
}

// What PKCS12_parse finds in a container.
struct Parsed {
    // Stays false both when the bytes do not decode as PKCS#12 and when PKCS12_parse refuses them.
    bool parsed = false;
    PkeyOwner key;
    CertificateOwner certificate;
    std::vector<std::string> chain;  // PEM
};

// Decodes and parses without asserting, so a test can hand it a command's result directly: the
// empty BLOB of a refusal comes back with parsed false and no key or certificate.
Parsed parse(const std::string& der, const char* password) {
    Parsed out;
    BioOwner bio(BIO_new_mem_buf(der.data(), static_cast<int>(der.size())));
    Pkcs12Owner p12(bio ? d2i_PKCS12_bio(bio.get(), nullptr) : nullptr);
    if (!p12) return out;
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    STACK_OF(X509)* chain = nullptr;
    out.parsed = PKCS12_parse(p12.get(), password, &key, &certificate, &chain) == 1;
    // PKCS12_parse hands over what it finds and leaves null on failure, so the owners can take
    // both pointers whatever it returned.
    out.key.reset(key);
    out.certificate.reset(certificate);
    // Holds the chain until return, while its certificates are turned into PEM. Without other
    // certificates the stack is null, sk_X509_num gives -1 and the loop does not run.
    CertificateStackOwner owned(chain);
    for (int i = 0; i < sk_X509_num(chain); ++i) out.chain.push_back(fixtures::toPem(sk_X509_value(chain, i)));
    return out;
}

// One hierarchy serves every test of the suite: a root, an intermediate under it, and an RSA and
// an EC leaf under that. The tests share these objects, so none may change them; what a test
// varies goes into its own copy of the inputs.
class ContainersWritten : public pwtest::PluginTest {
protected:
    // The order counts: each certificate is issued by one made before it, passed by pointer.
    static void SetUpTestSuite() {
        root_ = new Issued(makeIssued("Written Root", true, nullptr));
        middle_ = new Issued(makeIssued("Written Middle", true, root_));
        leaf_ = new Issued(makeIssued("written.test", false, middle_));
        ecLeaf_ = new Issued(makeIssued("ec.written.test", false, middle_, fixtures::makeEcKey()));
    }
    // Inputs the command accepts, from which a test changes the one field it is about. The count
    // and the form keep the defaults of ContainerInputs. The chain runs from the intermediate to
    // the root, and tests that open the container repeat the password and the name as literals, so
    // change them together.
    static fixtures::ContainerInputs inputs(const Issued& leaf) {
        fixtures::ContainerInputs in;
        in.certificate = fixtures::toPem(leaf.certificate.get());
        in.privateKey = pkcs8Pem(leaf.key.get());
        in.chain = fixtures::toPem(middle_->certificate.get()) + fixtures::toPem(root_->certificate.get());
        in.password = "s3cret";
        in.friendlyName = "written";
        return in;
    }
    // Null until SetUpTestSuite has run, so nothing initialised statically may read them.
    static Issued* root_;
    static Issued* middle_;
    static Issued* leaf_;
    static Issued* ecLeaf_;
};
Issued* ContainersWritten::root_ = nullptr;
Issued* ContainersWritten::middle_ = nullptr;
Issued* ContainersWritten::leaf_ = nullptr;
Issued* ContainersWritten::ecLeaf_ = nullptr;

// The writer against libcrypto's own steps, byte for byte, over each of its
// inputs: the form, the password (the BMPString of the PKCS#12 KDF, the raw
// bytes of PBKDF2), the friendly name, the chain, the count (1 writes no MAC
// count), the key's kind.
TEST_F(ContainersWritten, TheWriterGivesLibcryptosBytes) {
    // The defaults are the plain case. Cases are initialised by position, each spelling out the
    // fields up to the one it varies, so a new field belongs at the end.
    struct Case {
        std::string what;
        bool legacy = false;
        std::string password = "s3cret";
        std::string name = "written";
        bool chain = true;
        int iterations = 2048;
        bool ec = false;
    };
    std::vector<Case> cases;
    // Twelve cases for each form, 24 in all, each changing one input from the defaults.
    for (bool legacy : {false, true}) {
        const std::string form = legacy ? "legacy, " : "current, ";
        cases.push_back({form + "defaults", legacy});
        // The last password tells the two encodings apart: its 10 characters are 13 bytes of UTF-8
        // for PBKDF2, but 22 bytes as a BMPString with its two closing zero bytes.
        for (const char* password : {"", "p", "p\xc3\xa4sswort \xe2\x9c\x93"})
            cases.push_back({form + "password \"" + password + "\"", legacy, password});
        // Longer than the 64-byte block of SHA-1 and SHA-256: HMAC hashes such a key first, and
        // the PKCS#12 KDF repeats the 602 bytes of its BMPString to fill ten blocks, 640 bytes.
        cases.push_back({form + "a 300-byte password", legacy, std::string(300, 'x')});
        for (const char* name : {"", "Zo\xc3\xab \xe2\x9c\x93"}) cases.push_back({form + "name \"" + name + "\"", legacy, "s3cret", name});
        cases.push_back({form + "no chain", legacy, "s3cret", "written", false});
        for (int iterations : {1, 2, 4099}) cases.push_back({form + std::to_string(iterations) + " iterations", legacy, "s3cret", "written", true, iterations});
        cases.push_back({form + "an EC key", legacy, "s3cret", "written", true, 2048, true});
    }
    // Runs on from case to case, wrapping from 255 to 0, so neighbouring bytes always differ and a
    // salt or IV used in another's place changes the output.
    unsigned char salt = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Issued& leaf = c.ec ? *ecLeaf_ : *leaf_;
        pkcs12::Salts salts;
        // Fills the structure as raw bytes, which holds only while Salts is made of plain byte
        // arrays.
        for (size_t i = 0; i < sizeof salts; ++i) reinterpret_cast<unsigned char*>(&salts)[i] = ++salt;
        std::vector<X509*> chain;
        if (c.chain) chain = {middle_->certificate.get(), root_->certificate.get()};
        // The writer takes the key already as PKCS#8 while the reference takes the EVP_PKEY
        // itself. The chain, by contrast, only borrows the suite's certificates.
        std::unique_ptr<PKCS8_PRIV_KEY_INFO, OpenSSLDeleter<PKCS8_PRIV_KEY_INFO_free>> info(
            EVP_PKEY2PKCS8(leaf.key.get()));
        const std::string written = pkcs12::writeContainer(
            {info.get(), leaf.certificate.get(), chain, c.name},
            {c.password.c_str(), c.iterations, c.legacy ? pwfacts::ContainerForm::Legacy : pwfacts::ContainerForm::Current},
            salts);
        const std::string reference = fixtures::p12::referenceWrite(
            {leaf.key.get(), leaf.certificate.get(), chain, c.name, c.password, c.iterations, c.legacy, salts.mac,
             salts.certificates, salts.key, salts.certificatesIv, salts.keyIv});
        // Without this, two empty strings would pass as equal bytes.
        ASSERT_FALSE(reference.empty());
        EXPECT_EQ(written, reference);
        // Equal bytes could still be wrong alike, so the container must also open with its
        // password.
        EXPECT_NE(fixtures::p12::referenceOpen(written, c.password.c_str()).certificate, "");
    }
}

// The command's container: as `openssl pkcs12 -export` writes it by
// default (AES-256-CBC under PBKDF2-HMAC-SHA-256, a SHA-256 MAC, 2048
// iterations), or with 3DES and a SHA-1 MAC; it opens with PKCS12_parse
// and with P12_TO_PEM_CHAIN as it was given, and no two share their salts.
TEST_F(ContainersWritten, TheCommandsContainersOpenAsTheyWereGiven) {
    for (int32_t form : {0, 1}) {
        for (const Issued* leaf : {static_cast<const Issued*>(leaf_), static_cast<const Issued*>(ecLeaf_)}) {
            SCOPED_TRACE(std::string(form ? "legacy, " : "current, ") + (leaf == ecLeaf_ ? "EC" : "RSA"));
            fixtures::ContainerInputs in = inputs(*leaf);
            in.form = form;
            const std::string container = fixtures::callPemToP12(plugin(), in);
            ASSERT_FALSE(container.empty());
            // The inputs are the same, so only fresh salts and IVs can make the two containers
            // differ.
            EXPECT_NE(fixtures::callPemToP12(plugin(), in), container);

            const Parsed parsed = parse(container, "s3cret");
            ASSERT_TRUE(parsed.parsed);
            EXPECT_EQ(EVP_PKEY_eq(parsed.key.get(), leaf->key.get()), 1);
            EXPECT_EQ(fixtures::toPem(parsed.certificate.get()), in.certificate);
            EXPECT_EQ(parsed.chain, (std::vector<std::string>{fixtures::toPem(middle_->certificate.get()),
                                                              fixtures::toPem(root_->certificate.get())}));
            const fixtures::WholeContainerOutputs opened = fixtures::callP12ToPemChain(plugin(), container, "s3cret");
            EXPECT_EQ(opened.certificate, in.certificate);
            EXPECT_EQ(opened.chain, in.chain);
            // The key went in as PKCS#8 in both cases; an RSA key comes back as PKCS#1, an EC key
            // as PKCS#8.
            EXPECT_EQ(opened.privateKey, leaf == ecLeaf_ ? pkcs8Pem(leaf->key.get()) : pkcs1Pem(leaf->key.get()));

            BioOwner bio(BIO_new_mem_buf(container.data(), static_cast<int>(container.size())));
            Pkcs12Owner p12(d2i_PKCS12_bio(bio.get(), nullptr));
            // Both pointers are lent from inside p12, which must outlive them.
            const X509_ALGOR* macAlgorithm = nullptr;
            const ASN1_INTEGER* macIterations = nullptr;
            PKCS12_get0_mac(nullptr, &macAlgorithm, nullptr, &macIterations, p12.get());
            ASSERT_TRUE(macAlgorithm && macIterations);
            EXPECT_EQ(OBJ_obj2nid(macAlgorithm->algorithm), form ? NID_sha1 : NID_sha256);
            EXPECT_EQ(ASN1_INTEGER_get(macIterations), 2048);
            // Both encryptions: the certificates' safe and the shrouded key.
            fixtures::p12::reference::Deleter<fixtures::p12::reference::safesFree> freeSafes;
            // The first safe is encrypted as a whole and holds the certificates. The second is
            // plain data, and its single bag carries a key with an encryption of its own, so the
            // two algorithms are found in different places.
            std::unique_ptr<STACK_OF(PKCS7), decltype(freeSafes)> safes(PKCS12_unpack_authsafes(p12.get()));
            ASSERT_EQ(sk_PKCS7_num(safes.get()), 2);
            const X509_ALGOR* certificates = sk_PKCS7_value(safes.get(), 0)->d.encrypted->enc_data->algorithm;
            std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), fixtures::p12::reference::Deleter<fixtures::p12::reference::bagsFree>>
                keyBags(PKCS12_unpack_p7data(sk_PKCS7_value(safes.get(), 1)));
            ASSERT_EQ(sk_PKCS12_SAFEBAG_num(keyBags.get()), 1);
            const PKCS12_SAFEBAG* keyBag = sk_PKCS12_SAFEBAG_value(keyBags.get(), 0);
            const X509_ALGOR* shrouded = nullptr;
            X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(keyBag), &shrouded, nullptr);
            // Returns a newly allocated UTF-8 string, which the caller frees with OPENSSL_free.
            char* name = PKCS12_get_friendlyname(const_cast<PKCS12_SAFEBAG*>(keyBag));
            EXPECT_STREQ(name, "written");
            OPENSSL_free(name);
            for (const X509_ALGOR* algorithm : {certificates, shrouded}) {
                // The legacy identifier names the key derivation and the cipher together, so there
                // is nothing nested to unpack.
                if (form) {
                    EXPECT_EQ(OBJ_obj2nid(algorithm->algorithm), NID_pbe_WithSHA1And3_Key_TripleDES_CBC);
                    continue;
                }
                // PBES2 is only a wrapper: its parameter names the cipher and the key derivation
                // separately, and the derivation's own parameter holds the count and the PRF.
                ASSERT_EQ(OBJ_obj2nid(algorithm->algorithm), NID_pbes2);
                std::unique_ptr<PBE2PARAM, OpenSSLDeleter<PBE2PARAM_free>> pbes2(
                    static_cast<PBE2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), algorithm->parameter)));
                ASSERT_TRUE(pbes2);
                EXPECT_EQ(OBJ_obj2nid(pbes2->encryption->algorithm), NID_aes_256_cbc);
                std::unique_ptr<PBKDF2PARAM, OpenSSLDeleter<PBKDF2PARAM_free>> kdf(static_cast<PBKDF2PARAM*>(
                    ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), pbes2->keyfunc->parameter)));
                // An absent PRF means the default, HMAC-SHA-1, so it has to be present for
                // SHA-256.
                ASSERT_TRUE(kdf && kdf->prf);
                EXPECT_EQ(ASN1_INTEGER_get(kdf->iter), 2048);
                EXPECT_EQ(OBJ_obj2nid(kdf->prf->algorithm), NID_hmacWithSHA256);
            }
        }
    }
}

// The key in every PEM form libcrypto reads unencrypted, of each kind.
TEST_F(ContainersWritten, KeysOfEveryFormAndKindGoIn) {
    // A kind that has neither a PKCS#1 nor a SEC 1 form, so PKCS#8 is its only entry below.
    PkeyOwner ed25519Key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    const Issued ed25519 = makeIssued("ed25519.test", false, middle_, std::move(ed25519Key));
    EVP_PKEY* rsa = leaf_->key.get();
    EVP_PKEY* ec = ecLeaf_->key.get();
    struct Case {
        const char* what;
        const Issued* leaf;
        std::string key;
    } cases[] = {
        {"RSA, PKCS#1", leaf_, pkcs1Pem(rsa)},
        {"RSA, PKCS#8", leaf_, pkcs8Pem(rsa)},
        {"EC, SEC 1", ecLeaf_,
         pem([ec](BIO* b) {
             return PEM_write_bio_ECPrivateKey(b, EVP_PKEY_get0_EC_KEY(ec), nullptr, nullptr, 0, nullptr, nullptr);
         })},
        {"EC, PKCS#8", ecLeaf_, pkcs8Pem(ec)},
        {"Ed25519, PKCS#8", &ed25519, pkcs8Pem(ed25519.key.get())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::ContainerInputs in = inputs(*c.leaf);
        in.privateKey = c.key;
        const Parsed parsed = parse(fixtures::callPemToP12(plugin(), in), "s3cret");
        ASSERT_TRUE(parsed.parsed);
        // Compared as keys and not as text, since the container keeps PKCS#8 whichever PEM form
        // went in.
        EXPECT_EQ(EVP_PKEY_eq(parsed.key.get(), c.leaf->key.get()), 1);
    }
}

// The count's and the form's ranges at their ends; the most iterations
// taken, with the empty password (whose MAC P12_TO_PEM may try twice), still
// open with P12_TO_PEM in both forms.
TEST_F(ContainersWritten, TheCountsAndFormsAtTheirBoundaries) {
    // A count of 0 stands for the default, 2048; otherwise 1 to 1000000 is taken. The forms are 0
    // and 1. Each refused case breaks one range and keeps the other value valid.
    struct Case {
        int32_t iterations;
        int32_t form;
        bool written;
    } cases[] = {{0, 0, true},        {1, 0, true},         {-1, 0, false},      {1000001, 0, false},
                 {INT32_MIN, 0, false}, {INT32_MAX, 1, false}, {2048, 1, true},     {2048, 2, false},
                 {2048, -1, false},   {1000000, 0, true},   {1000000, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.iterations) + " iterations, form " + std::to_string(c.form));
        fixtures::ContainerInputs in = inputs(*leaf_);
        in.iterations = c.iterations;
        in.form = c.form;
        if (c.iterations == 1000000) in.password = "";
        const std::string container = fixtures::callPemToP12(plugin(), in);
        EXPECT_EQ(!container.empty(), c.written);
        if (!c.written) continue;
        BioOwner bio(BIO_new_mem_buf(container.data(), static_cast<int>(container.size())));
        Pkcs12Owner p12(d2i_PKCS12_bio(bio.get(), nullptr));
        const ASN1_INTEGER* macIterations = nullptr;
        PKCS12_get0_mac(nullptr, nullptr, nullptr, &macIterations, p12.get());
        // DER leaves out a MAC count of 1, so a missing one reads as 1: the case {1, 0} finds
        // none, while {0, 0} finds 2048.
        EXPECT_EQ(macIterations ? ASN1_INTEGER_get(macIterations) : 1, c.iterations ? c.iterations : 2048);
        if (c.iterations == 1000000) {
            const fixtures::ContainerOutputs opened = fixtures::callP12ToPem(plugin(), container, "");
            EXPECT_EQ(opened.certificate, in.certificate);
            EXPECT_EQ(opened.privateKey, pkcs1Pem(leaf_->key.get()));
        }
    }
}

// What is refused gives an empty BLOB: a certificate text that is not one
// certificate, a key that is not its own, a chain with anything but
// certificates, a password or name that would not reach the library whole.
TEST_F(ContainersWritten, WhatIsRefusedGivesAnEmptyBlob) {
    const std::string certificate = fixtures::toPem(leaf_->certificate.get());
    const std::string root = fixtures::toPem(root_->certificate.get());
    // An asterisk is outside the base64 alphabet, so the BEGIN and END lines stay whole while the
    // body no longer decodes.
    std::string damaged = certificate;
    damaged[damaged.size() / 2] = '*';
    // The leaf's right key, so its encryption is the only ground for refusal. With no callback,
    // libcrypto takes the last argument as the pass phrase.
    const std::string encrypted = pem([this](BIO* b) {
        return PEM_write_bio_PrivateKey(b, leaf_->key.get(), EVP_aes_256_cbc(), nullptr, 0, nullptr,
                                        const_cast<char*>("pass phrase"));
    });
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas cannot capture; the texts they need come as the
        // second argument.
        void (*change)(fixtures::ContainerInputs&, const std::vector<std::string>&);
    };
    // The cases pick these by index, t[0] to t[4], so a new text goes at the end.
    const std::vector<std::string> texts = {certificate, root, damaged, encrypted, pkcs8Pem(ecLeaf_->key.get())};
    // The strings holding U+0000 are built with their length, 7 and 3, as a bare literal would end
    // at the zero.
    const Case cases[] = {
        {"no certificate", [](auto& in, auto&) { in.certificate = ""; }},
        {"two certificates", [](auto& in, auto& t) { in.certificate = t[0] + t[1]; }},
        {"a damaged certificate", [](auto& in, auto& t) { in.certificate = t[2]; }},
        {"a key in the certificate's place", [](auto& in, auto& t) { in.certificate = t[4]; }},
        {"no key", [](auto& in, auto&) { in.privateKey = ""; }},
        {"a key of another pair", [](auto& in, auto& t) { in.privateKey = t[4]; }},
        {"an encrypted key", [](auto& in, auto& t) { in.privateKey = t[3]; }},
        {"a key in the chain", [](auto& in, auto& t) { in.chain = t[1] + t[4]; }},
        {"a damaged chain", [](auto& in, auto& t) { in.chain = t[1] + t[2]; }},
        {"a chain that is no PEM at all", [](auto& in, auto&) { in.chain = "chain.pem"; }},
        {"a password holding U+0000", [](auto& in, auto&) { in.password = std::string("s3\0cret", 7); }},
        {"a name holding U+0000", [](auto& in, auto&) { in.friendlyName = std::string("a\0b", 3); }},
        // A friendlyName is a BMPString, which holds no letter past U+FFFF.
        {"a name with a letter outside the BMP", [](auto& in, auto&) { in.friendlyName = "smile \xf0\x9f\x98\x80"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts again from accepted inputs, so the one change is what gets refused.
        fixtures::ContainerInputs in = inputs(*leaf_);
        c.change(in, texts);
        EXPECT_EQ(fixtures::callPemToP12(plugin(), in), "");
    }
    // And what is taken: an empty chain or one of white space, text around
    // the blocks (as `openssl pkcs12 -nodes` prints its bag attributes), an
    // empty password, no name.
    for (const std::string& chain : {std::string(), std::string(" \n\r\n"), "Bag Attributes: none\n" + root + "trailer\n"}) {
        fixtures::ContainerInputs in = inputs(*leaf_);
        in.chain = chain;
        in.password = "";
        in.friendlyName = "";
        const Parsed parsed = parse(fixtures::callPemToP12(plugin(), in), "");
        EXPECT_TRUE(parsed.parsed);
        // Only the third text holds a block, the root's, and it must arrive as one certificate;
        // the other two give none.
        EXPECT_EQ(parsed.chain.size(), chain.find("BEGIN") == std::string::npos ? 0u : 1u);
    }
}

// An unpaired surrogate in the password would end its UTF-8 there, giving
// another password: refused.
TEST_F(ContainersWritten, APasswordThatDoesNotConvertWholeIsRefused) {
    // The call is put together by hand so that the password reaches the command as UTF-16 with the
    // lone surrogate in it.
    fixtures::ContainerInputs in = inputs(*leaf_);
    pwhost::Call call;
    call.addText(in.certificate);
    call.addText(in.privateKey);
    call.addText(in.chain);
    call.addText(std::u16string(u"pass") + char16_t(0xD800) + u"word");
    call.addText(in.friendlyName);
    call.addLongint(0);
    call.addLongint(0);
    // Filled beforehand, so that an empty result shows the command cleared it and did not just
    // leave it alone.
    call.addBlob(std::string_view("stale"));
    call.run(plugin(), "PEM_TO_P12");
    // Parameters count from 1: five texts and two longints come first, so the BLOB is the eighth.
    EXPECT_EQ(call.blob(8), std::vector<uint8_t>{});
}

}  // namespace
