// PEM_TO_P12's writer against the container libcrypto's own steps make
// (fixtures/Pkcs12WriteReference.h, which shares no code with the plug-in)
// for the same contents, password, name, count, form, salts and IVs: the
// bytes must be equal, and where the reference makes none the writer makes
// none either.
//
// Input: a flags byte (bit 0: legacy; bits 1-2: chain of 0 to 2
// certificates; bit 3: an EC key), a byte for the count (1 to 8), the
// password's and the name's lengths (a byte each, up to 63), the salts and
// IVs (56 bytes), then the password's and the name's bytes.
#include <openssl/err.h>

#include <cstring>

#include "FuzzSupport.h"
#include "Pkcs12Write.h"
#include "fixtures/Chains.h"
#include "fixtures/Pkcs12WriteReference.h"

namespace {

struct Made {
    fixtures::Issued root = fixtures::makeIssued("Fuzz Root", true, nullptr, fixtures::makeRsaKey(512));
    fixtures::Issued middle = fixtures::makeIssued("Fuzz Middle", true, &root, fixtures::makeRsaKey(512));
    fixtures::Issued rsa = fixtures::makeIssued("rsa.fuzz", false, &middle, fixtures::makeRsaKey(512));
    fixtures::Issued ec = fixtures::makeIssued("ec.fuzz", false, &middle, fixtures::makeEcKey());
};

const Made& made() {
    static const Made m;
    return m;
}

using Pkcs8Owner = std::unique_ptr<PKCS8_PRIV_KEY_INFO, OpenSSLDeleter<PKCS8_PRIV_KEY_INFO_free>>;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pwfuzz::initialisePlugin();
    pwfuzz::Input in(data, size);
    const uint8_t flags = in.byte();
    const int iterations = 1 + in.byte() % 8;
    const size_t passwordLength = in.byte() & 0x3F;
    const size_t nameLength = in.byte() & 0x3F;
    pkcs12::Salts salts;
    const std::string random = in.bytes(sizeof salts);
    std::memset(&salts, 0, sizeof salts);
    std::memcpy(&salts, random.data(), random.size());
    const std::string password = in.bytes(passwordLength);
    const std::string name = in.bytes(nameLength);
    // The library takes the password as a C string: what follows a zero byte is not read.
    const std::string given = password.substr(0, password.find('\0'));

    const bool legacy = flags & 1;
    const fixtures::Issued& leaf = flags & 8 ? made().ec : made().rsa;
    std::vector<X509*> chain;
    const int links = (flags >> 1) & 3;
    if (links >= 1) chain.push_back(made().middle.certificate.get());
    if (links >= 2) chain.push_back(made().root.certificate.get());

    const Pkcs8Owner info(EVP_PKEY2PKCS8(leaf.key.get()));
    FUZZ_CHECK(info != nullptr, "no PKCS#8 form of the key");
    const std::string written = pkcs12::writeContainer(
        {info.get(), leaf.certificate.get(), chain, name},
        {given.c_str(), iterations, legacy ? pwfacts::ContainerForm::Legacy : pwfacts::ContainerForm::Current}, salts);
    ERR_clear_error();
    const std::string reference = fixtures::p12::referenceWrite(
        {leaf.key.get(), leaf.certificate.get(), chain, name, given, iterations, legacy, salts.mac, salts.certificates,
         salts.key, salts.certificatesIv, salts.keyIv});
    ERR_clear_error();
    FUZZ_CHECK(written == reference, "the containers differ\nwriter:    " + pwfuzz::hex(written) +
                                         "\nreference: " + pwfuzz::hex(reference));
    return 0;
}
