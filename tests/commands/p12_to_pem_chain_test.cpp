// P12_TO_PEM_CHAIN: P12_TO_PEM's certificate, the key of every kind
// libcrypto reads, and the container's other certificates as a chain, from
// the certificate's issuer upwards where names and key identifiers tell.
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <string>
#include <vector>

#include "fixtures/Chains.h"
#include "fixtures/Commands.h"
#include "fixtures/HostTest.h"
#include "fixtures/Pem.h"
#include "fixtures/Pkcs12.h"

namespace {

using fixtures::Issued;
using fixtures::makeIssued;

// The null cipher and password leave the key unencrypted. BIO_get_mem_data hands out a pointer
// into the BIO's own buffer, so the text is copied into the returned string before the BIO is
// freed at the end of the function.
std::string pkcs8Pem(EVP_PKEY* key) {
    BioOwner bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(length));
}

// Joins the PEM texts in the order given with nothing between them, so comparing with it checks
// order as well as content; an empty list gives "".
std::string chainPem(const std::vector<const Issued*>& certificates) {
    std::string text;
    for (const Issued* c : certificates) text += fixtures::toPem(c->certificate.get());
    return text;
}

class WholeContainers : public pwtest::PluginTest {};

// An RSA key comes back in PKCS#1, byte for byte P12_TO_PEM's; a key of any
// other kind in PKCS#8, as `openssl pkcs12 -nodes` prints it (RSA-PSS keeps
// its restriction there).
TEST_F(WholeContainers, KeysOfEveryKind) {
    struct Kind {
        const char* name;
        PkeyOwner key;
    };
    // RSA-PSS and DSA start out null because their keys take several calls to generate. The blocks
    // below fill them in by position, 1 and 5, so a row added or moved here must be matched there.
    Kind kinds[] = {{"RSA", fixtures::makeRsaKey(1024)},
                    {"RSA-PSS", nullptr},
                    {"EC P-256", fixtures::makeEcKey()},
                    {"EC P-384", PkeyOwner(EVP_EC_gen("P-384"))},
                    {"Ed25519", PkeyOwner(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"))},
                    {"DSA", nullptr}};
    {
        std::unique_ptr<EVP_PKEY_CTX, OpenSSLDeleter<EVP_PKEY_CTX_free>> pss(
            EVP_PKEY_CTX_new_from_name(nullptr, "RSA-PSS", nullptr));
        EVP_PKEY* made = nullptr;
        // The key size can only be set once keygen_init has chosen the operation, and the && chain
        // stops at the first call that fails. As made is null, EVP_PKEY_keygen allocates the key,
        // which then passes to the table.
        ASSERT_TRUE(pss && EVP_PKEY_keygen_init(pss.get()) > 0 && EVP_PKEY_CTX_set_rsa_keygen_bits(pss.get(), 1024) > 0 &&
                    EVP_PKEY_keygen(pss.get(), &made) > 0);
        kinds[1].key.reset(made);
    }
    {
        // DSA: parameters, then a key of them.
        std::unique_ptr<EVP_PKEY_CTX, OpenSSLDeleter<EVP_PKEY_CTX_free>> parameters(
            EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr));
        EVP_PKEY* made = nullptr;
        ASSERT_TRUE(parameters && EVP_PKEY_paramgen_init(parameters.get()) > 0 &&
                    EVP_PKEY_CTX_set_dsa_paramgen_bits(parameters.get(), 1024) > 0 &&
                    EVP_PKEY_paramgen(parameters.get(), &made) > 0);
        // Owns the parameters alone; they are needed only until the generator below has made a key
        // from them.
        PkeyOwner domain(made);
        std::unique_ptr<EVP_PKEY_CTX, OpenSSLDeleter<EVP_PKEY_CTX_free>> generator(
            EVP_PKEY_CTX_new_from_pkey(nullptr, domain.get(), nullptr));
        // Cleared because EVP_PKEY_keygen allocates a new key only when given a null pointer.
        // Otherwise it would write into the object that domain already owns, and both owners would
        // free it.
        made = nullptr;
        ASSERT_TRUE(generator && EVP_PKEY_keygen_init(generator.get()) > 0 && EVP_PKEY_keygen(generator.get(), &made) > 0);
        kinds[5].key.reset(made);
    }
    for (Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        ASSERT_TRUE(kind.key);
        // Taken before the move below, which leaves kind.key null. The key itself lives on in
        // made, so this pointer serves for the rest of the loop body.
        EVP_PKEY* key = kind.key.get();
        const Issued made = makeIssued(kind.name, false, nullptr, std::move(kind.key));
        X509* certificate = made.certificate.get();
        const std::string container = fixtures::makeContainer("pw", key, certificate);
        ASSERT_FALSE(container.empty());
        const fixtures::WholeContainerOutputs out = fixtures::callP12ToPemChain(plugin(), container, "pw");
        EXPECT_EQ(out.certificate, fixtures::toPem(certificate));
        // The container holds no certificate but the key's own, and that one is not repeated in
        // the chain.
        EXPECT_EQ(out.chain, "");
        // Compares the whole name, so "RSA-PSS" takes the other branch and is expected in PKCS#8.
        if (std::string(kind.name) == "RSA") {
            EXPECT_EQ(out.privateKey, fixtures::callP12ToPem(plugin(), container, "pw").privateKey);
            EXPECT_EQ(fixtures::pemLabel(out.privateKey), "RSA PRIVATE KEY");
        } else {
            EXPECT_EQ(out.privateKey, pkcs8Pem(key));
        }
        PkeyOwner read = fixtures::readPrivateKey(out.privateKey);
        ASSERT_TRUE(read);
        // Compared with 1 rather than tested for truth, since EVP_PKEY_eq returns negative values
        // for keys it cannot compare.
        EXPECT_EQ(EVP_PKEY_eq(read.get(), key), 1);
    }
}

// A root, two authorities below it and a leaf, with an authority of another
// root beside them: the chain comes from the leaf's issuer upwards whatever
// the container's order, the others after it in container order.
TEST_F(WholeContainers, TheChainRunsFromTheIssuerUpwards) {
    // Each authority is made before what it issues, as its address is passed on: the leaf's issuer
    // is lower, then middle, then root. A null issuer starts a line of its own.
    const Issued root = makeIssued("Chain Root", true, nullptr);
    const Issued middle = makeIssued("Chain Middle", true, &root);
    const Issued lower = makeIssued("Chain Lower", true, &middle);
    const Issued leaf = makeIssued("chain.test", false, &lower);
    const Issued stranger = makeIssued("Another Root", true, nullptr);
    // The same name as the lower authority, another key: only the key
    // identifiers tell them apart.
    const Issued namesake = makeIssued("Chain Lower", true, &middle);
    // For "a stranger first", the leaf leads to lower, lower to middle and middle to root, and the
    // stranger left over follows. Without lower the climb has no first step, so the container's
    // order stands even though root and middle are related; without root it ends after middle and
    // the stranger comes next.
    struct Case {
        const char* what;
        std::vector<const Issued*> container;
        std::vector<const Issued*> chain;
    } cases[] = {
        {"in order", {&lower, &middle, &root}, {&lower, &middle, &root}},
        {"reversed", {&root, &middle, &lower}, {&lower, &middle, &root}},
        {"a stranger first", {&stranger, &root, &lower, &middle}, {&lower, &middle, &root, &stranger}},
        {"a namesake of the issuer", {&namesake, &root, &middle, &lower}, {&lower, &middle, &root, &namesake}},
        {"the issuer missing", {&root, &stranger, &middle}, {&root, &stranger, &middle}},
        {"the top missing", {&middle, &stranger, &lower}, {&lower, &middle, &stranger}},
        {"one authority", {&lower}, {&lower}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Borrowed pointers: the certificates stay owned by the Issued objects above, which
        // outlive every case.
        std::vector<X509*> chain;
        for (const Issued* i : c.container) chain.push_back(i->certificate.get());
        const std::string container = fixtures::makeContainer("pw", leaf.key.get(), leaf.certificate.get(), chain);
        const fixtures::WholeContainerOutputs out = fixtures::callP12ToPemChain(plugin(), container, "pw");
        EXPECT_EQ(out.certificate, fixtures::toPem(leaf.certificate.get()));
        EXPECT_EQ(out.chain, chainPem(c.chain));
    }
}

// Past 64 other certificates the chain keeps the container's order: each
// step looks at every certificate.
TEST_F(WholeContainers, ALongChainKeepsTheContainersOrder) {
    const Issued root = makeIssued("Long Root", true, nullptr);
    const Issued lower = makeIssued("Long Lower", true, &root);
    const Issued leaf = makeIssued("long.test", false, &lower);
    std::vector<Issued> strangers;
    // The vector is filled completely before any address is taken from it below, since a push_back
    // that reallocates would leave earlier pointers dangling.
    for (int i = 0; i < 63; ++i) strangers.push_back(makeIssued("Stranger " + std::to_string(i), true, nullptr));
    for (size_t count : {size_t{64}, size_t{65}}) {
        SCOPED_TRACE(std::to_string(count) + " other certificates");
        // Root goes first and the leaf's issuer last, the reverse of the sorted order, so a chain
        // that was sorted cannot be mistaken for one left alone.
        std::vector<const Issued*> order = {&root};
        // For 64, i runs from 0 to 61: 62 strangers, which with root and lower make 64.
        for (size_t i = 0; i + 2 < count; ++i) order.push_back(&strangers[i]);
        order.push_back(&lower);
        if (count == 65) order.insert(order.begin() + 1, &strangers.back());
        std::vector<X509*> chain;
        for (const Issued* i : order) chain.push_back(i->certificate.get());
        const fixtures::WholeContainerOutputs out = fixtures::callP12ToPemChain(
            plugin(), fixtures::makeContainer("pw", leaf.key.get(), leaf.certificate.get(), chain), "pw");
        std::vector<const Issued*> expected = order;
        // At 64 the chain is still sorted: root, strangers 0 to 61, lower becomes lower, root,
        // strangers 0 to 61. Past the limit, expected stays the container's order.
        if (count == 64) {
            expected.erase(expected.end() - 1);
            expected.erase(expected.begin());
            expected.insert(expected.begin(), {&lower, &root});
        }
        EXPECT_EQ(out.chain, chainPem(expected));
    }
}

// P12_TO_PEM's failures are the same: nothing at all comes back.
TEST_F(WholeContainers, WhatP12ToPemRefusesGivesThreeEmptyOutputs) {
    const Issued root = makeIssued("Refused Root", true, nullptr);
    const Issued leaf = makeIssued("refused.test", false, &root);
    const std::string container =
        fixtures::makeContainer("pw", leaf.key.get(), leaf.certificate.get(), {root.certificate.get()});
    // Holds both certificates but no private key, so the row shows that certificates are not
    // handed out on their own.
    const std::string keyless = fixtures::makeContainer("pw", nullptr, leaf.certificate.get(), {root.certificate.get()});
    struct Case {
        const char* what;
        std::string container;
        std::string password;
    } cases[] = {{"a wrong password", container, "wrong"},
                 {"no key", keyless, "pw"},
                 {"no container", "not a container", "pw"},
                 {"an empty BLOB", "", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fixtures::WholeContainerOutputs out = fixtures::callP12ToPemChain(plugin(), c.container, c.password);
        // The joined text is empty only if all three outputs are, so one comparison covers them.
        EXPECT_EQ(out.certificate + out.privateKey + out.chain, "");
    }
    // The control: the container refused above with a wrong password opens with the right one and
    // yields its root, so that refusal came from the password and not from a badly made container.
    const fixtures::WholeContainerOutputs opened = fixtures::callP12ToPemChain(plugin(), container, "pw");
    EXPECT_EQ(opened.chain, fixtures::toPem(root.certificate.get()));
}

}  // namespace
