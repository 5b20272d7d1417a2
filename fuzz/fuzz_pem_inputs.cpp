// The outside PEM texts the commands read, called through the kit's entry
// point as the host calls them: PEM_TO_P12's certificate, key and chain, and
// ISSUE_REQUESTED_CERTIFICATE's request. Whatever the texts, the host gets
// its storage back and every output is empty or what the command promises:
// a container that opens with its password for the key of its certificate,
// a certificate the authority signed, for the request's key, that is no
// authority itself.
//
// Input: a head byte (bit 0: which command; bit 1: the legacy form, or the
// client use), then for PEM_TO_P12 the certificate's and the key's lengths
// (16 bits each) and the three texts, the chain last; for
// ISSUE_REQUESTED_CERTIFICATE the request.
#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/x509v3.h>

#include "FuzzSupport.h"
#include "fixtures/Pem.h"
#include "texts/Strings.h"

namespace {

struct Authority {
    std::string certificate, key;
};

// A P-256 authority of the plug-in's own, made once.
const Authority& authority() {
    static const Authority made = [] {
        pwhost::Call call;
        call.addLongint(3);
        call.addText("p256");
        call.addLongint(30);
        call.addTextArray(std::vector<std::string>{"", "CN"});
        call.addTextArray(std::vector<std::string>{"", "Fuzz Authority"});
        call.addText("");
        call.addText("");
        FourDPackex(9, call.parameters(), nullptr, &call.resultCell());
        return Authority{call.text(6), call.text(7)};
    }();
    return made;
}

// A text as the plug-in reads it: the host hands over what is not UTF-8 as
// U+FFFD, which libcrypto's PEM reader passes over where it refuses the
// bytes given.
std::string asHanded(const std::string& bytes) {
    return pwhost::utf8FromUtf16(pwhost::utf16FromUtf8(bytes));
}

void checkContainer(const std::string& der, const std::string& certificateText) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    Pkcs12Owner p12(d2i_PKCS12(nullptr, &p, static_cast<long>(der.size())));
    FUZZ_CHECK(p12 && p == reinterpret_cast<const unsigned char*>(der.data()) + der.size(), "no container: " + pwfuzz::hex(der));
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    STACK_OF(X509)* chain = nullptr;
    FUZZ_CHECK(PKCS12_parse(p12.get(), "fuzz", &key, &certificate, &chain) == 1, "the container does not open");
    PkeyOwner keyOwner(key);
    CertificateOwner certificateOwner(certificate);
    CertificateStackOwner chainOwner(chain);
    FUZZ_CHECK(certificate && key && X509_check_private_key(certificate, key) == 1, "no certificate for the key");
    CertificateOwner given = fixtures::readCertificate(certificateText);
    FUZZ_CHECK(given && X509_cmp(given.get(), certificate) == 0, "another certificate than the one given");
}

void checkIssued(const std::string& issued, const std::string& requestText) {
    CertificateOwner certificate = fixtures::readCertificate(issued);
    CertificateOwner issuer = fixtures::readCertificate(authority().certificate);
    RequestOwner request = fixtures::readRequest(requestText);
    FUZZ_CHECK(certificate && issuer && request, "an output or the request does not read back:\n" + issued);
    FUZZ_CHECK(X509_verify(certificate.get(), X509_get0_pubkey(issuer.get())) == 1, "not signed by the authority");
    FUZZ_CHECK(X509_check_ca(certificate.get()) == 0, "an authority was issued");
    FUZZ_CHECK(X509_get_ext_by_NID(certificate.get(), NID_subject_alt_name, -1) >= 0, "issued without names");
    FUZZ_CHECK(EVP_PKEY_eq(X509_get0_pubkey(certificate.get()), X509_REQ_get0_pubkey(request.get())) == 1,
               "issued for another key");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pwfuzz::initialisePlugin();
    authority();
    pwfuzz::Input in(data, size);
    const uint8_t head = in.byte();
    pwfuzz::LedgerGuard ledger;
    if ((head & 1) == 0) {
        const size_t certificateLength = in.u16();
        const size_t keyLength = in.u16();
        const std::string certificate = in.bytes(certificateLength);
        const std::string key = in.bytes(keyLength);
        const std::string chain = in.rest();
        std::string container;
        {
            pwhost::Call call;
            call.addText(certificate);
            call.addText(key);
            call.addText(chain);
            call.addText("fuzz");
            call.addText("fuzz");
            call.addLongint(1);
            call.addLongint(head & 2 ? 1 : 0);
            call.addBlob(std::string_view("host's bytes"));
            FourDPackex(7, call.parameters(), nullptr, &call.resultCell());
            const auto bytes = call.blob(8);
            FUZZ_CHECK(bytes.has_value(), "the BLOB was not written");
            container.assign(bytes->begin(), bytes->end());
        }
        if (!container.empty()) checkContainer(container, asHanded(certificate));
    } else {
        const std::string request = in.rest();
        std::string issued;
        {
            pwhost::Call call;
            call.addText(authority().certificate);
            call.addText(authority().key);
            call.addText(request);
            call.addLongint(3);
            call.addLongint(30);
            call.addText(head & 2 ? "client" : "server");
            call.addText("host's text");
            FourDPackex(11, call.parameters(), nullptr, &call.resultCell());
            issued = call.text(7);
        }
        if (!issued.empty()) checkIssued(issued, asHanded(request));
    }
    ERR_clear_error();
    return 0;
}
