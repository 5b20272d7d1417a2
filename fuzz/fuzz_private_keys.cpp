// The plug-in's reading of a PEM private key (PemReading.h: RSA keys in
// PKCS#1 and PKCS#8 decoded by d2i_RSAPrivateKey, anything else by the
// library) against PEM_read_bio_PrivateKey alone on the same text: the same
// key or none, and the same PKCS#8 written from it, which is what the
// containers and the signatures are made from.
//
// Input: the text, UTF-8 (other bytes reach no command: a host text holds
// no such bytes).
#include <openssl/err.h>
#include <openssl/pem.h>

#include "C_TEXT.h"
#include "FuzzSupport.h"
#include "OpenSSLOwners.h"
#include "PemReading.h"
#include "texts/Strings.h"

namespace {

int noPassphrase(char*, int, int, void*) { return 0; }

using Pkcs8Owner = std::unique_ptr<PKCS8_PRIV_KEY_INFO, OpenSSLDeleter<PKCS8_PRIV_KEY_INFO_free>>;

std::string pkcs8Of(EVP_PKEY* key) {
    const Pkcs8Owner info(EVP_PKEY2PKCS8(key));
    unsigned char* der = nullptr;
    const int length = info ? i2d_PKCS8_PRIV_KEY_INFO(info.get(), &der) : 0;
    std::string out = length > 0 ? std::string(reinterpret_cast<const char*>(der), static_cast<size_t>(length)) : "";
    OPENSSL_clear_free(der, length > 0 ? static_cast<size_t>(length) : 0);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pwfuzz::initialisePlugin();
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!pwhost::isValidUtf8(text) || text.find('\0') != std::string::npos) return 0;
    C_TEXT given;
    given.setUTF8String(text);
    CUTF8String bytes;
    given.copyUTF8String(bytes);

    const PkeyOwner ours = readPrivateKey(given);
    ERR_clear_error();
    BioOwner bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    const PkeyOwner library(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassphrase, nullptr) : nullptr);
    ERR_clear_error();
    FUZZ_CHECK(!ours == !library, std::string("one side read a key, the other none: ") + (ours ? "ours" : "the library's"));
    if (!ours) return 0;
    FUZZ_CHECK(EVP_PKEY_eq(ours.get(), library.get()) == 1, "the keys differ");
    FUZZ_CHECK(pkcs8Of(ours.get()) == pkcs8Of(library.get()), "the keys' PKCS#8 differ");
    ERR_clear_error();
    return 0;
}
