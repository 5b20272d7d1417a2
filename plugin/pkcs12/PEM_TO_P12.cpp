#include <openssl/err.h>
#include <openssl/x509.h>

#include "4DPlugin.h"
#include "C_BLOB.h"
#include "C_LONGINT.h"
#include "C_TEXT.h"
#include "PemReading.h"
#include "Pkcs12Write.h"

namespace {

using Pkcs8Owner = std::unique_ptr<PKCS8_PRIV_KEY_INFO, OpenSSLDeleter<PKCS8_PRIV_KEY_INFO_free>>;

struct Inputs {
    C_TEXT certificate;
    C_TEXT privateKey;
    C_TEXT chain;
    C_TEXT password;
    C_TEXT friendlyName;
    C_LONGINT iterations;
    C_LONGINT form;
};

// The container, or empty when an input is refused: a certificate text that
// is not exactly one certificate, a key that is not its own (or none, or an
// encrypted one), a chain text with anything but certificates, a password
// or a name that would not reach the library whole, a count or a form
// outside their ranges.
std::string makeContainer(Inputs& in) {
    const auto form = pwfacts::containerFormFromCode(in.form.getIntValue());
    int32_t iterations = in.iterations.getIntValue();
    if (iterations == 0) iterations = pwfacts::kDefaultContainerIterations;
    if (!form || iterations < pwfacts::kMinContainerIterations || iterations > pwfacts::kMaxContainerIterations)
        return {};
    const auto password = wholeUtf8(in.password);
    const auto name = wholeUtf8(in.friendlyName);
    if (!password || !name) return {};

    auto certificates = readCertificates(in.certificate);
    if (!certificates || certificates->size() != 1) return {};
    X509* certificate = certificates->front().get();
    const auto chain = readCertificates(in.chain);
    if (!chain) return {};
    const PkeyOwner key = readPrivateKey(in.privateKey);
    if (!key || X509_check_private_key(certificate, key.get()) != 1) return {};
    const Pkcs8Owner info(EVP_PKEY2PKCS8(key.get()));
    if (!info) return {};

    pkcs12::Contents contents{info.get(), certificate, {}, *name};
    for (const CertificateOwner& c : *chain) contents.chain.push_back(c.get());
    pkcs12::Salts salts;
    if (!pkcs12::drawSalts(salts)) return {};
    return pkcs12::writeContainer(contents, {password->c_str(), iterations, *form}, salts);
}

}  // namespace

void PEM_TO_P12(ResultSlot, ParameterArray params) {
    Inputs in;
    C_BLOB container;
    in.certificate.fromParamAtIndex(params, 1);
    in.privateKey.fromParamAtIndex(params, 2);
    in.chain.fromParamAtIndex(params, 3);
    in.password.fromParamAtIndex(params, 4);
    in.friendlyName.fromParamAtIndex(params, 5);
    in.iterations.fromParamAtIndex(params, 6);
    in.form.fromParamAtIndex(params, 7);

    {
        const std::string der = makeContainer(in);
        if (!der.empty() && der.size() <= UINT32_MAX)
            container.setBytes(reinterpret_cast<const uint8_t*>(der.data()), static_cast<uint32_t>(der.size()));
    }
    // Failures show only as an empty BLOB; the library's error queue of this
    // call is of no use to the next one.
    ERR_clear_error();

    container.toParamAtIndex(params, 8);
}
