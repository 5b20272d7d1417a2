// P12_TO_PEM, and P12_TO_PEM_CHAIN's walk, against plain d2i_PKCS12_bio and
// PKCS12_parse (fixtures/Pkcs12Reference.h, which shares no code with the
// plug-in) on the same bytes and password: any difference in the outputs
// (the certificate, the RSA key; the key of any kind and the other
// certificates in container order) is a finding.
// Only what the limits refuse is not compared: the reference would work
// through it; the command's outputs must then be empty.
//
// Input: one byte (low 5 bits: the password's length in bytes; bit 5:
// P12_TO_PEM_CHAIN's walk instead of P12_TO_PEM's), the password's UTF-8
// bytes, then the container.
#include <openssl/err.h>

#include "FuzzSupport.h"
#include "Pkcs12Paths.h"
#include "fixtures/Pkcs12Reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pwfuzz::initialisePlugin();
    pwfuzz::Input in(data, size);
    const uint8_t head = in.byte();
    const std::string password = in.bytes(head & 0x1F);
    const std::string container = in.rest();
    const auto* bytes = reinterpret_cast<const unsigned char*>(container.data());

    const bool whole = (head & 0x20) != 0;
    const pkcs12::Wanted wanted = whole ? pkcs12::Wanted::Whole : pkcs12::Wanted::CertificateAndRsaKey;

    pkcs12::Pem command;
    const pkcs12::Walked walked = pkcs12::openContainer(bytes, container.size(), password.c_str(), command, wanted);
    ERR_clear_error();
    if (walked == pkcs12::Walked::OverLimits) {
        FUZZ_CHECK(command.certificate.empty() && command.privateKey.empty() && command.others.empty(),
                   "outputs past the limits");
        return 0;
    }
    const fixtures::p12::Reference library = fixtures::p12::referenceOpen(container, password.c_str());
    ERR_clear_error();
    // PKCS12_parse refuses a friendlyName of another type than BMPString;
    // the command reads past it, as `openssl pkcs12` does.
    if (library.otherFriendlyName) return 0;
    FUZZ_CHECK((walked == pkcs12::Walked::Done) == library.parsed, "one side opened it, the other did not");
    FUZZ_CHECK(command.certificate == library.certificate,
               "certificates differ\nwalk:\n" + command.certificate + "\nlibrary:\n" + library.certificate);
    const std::string& key = whole ? library.anyKey : library.privateKey;
    FUZZ_CHECK(command.privateKey == key, "keys differ\nwalk:\n" + command.privateKey + "\nlibrary:\n" + key);
    // Without a key nothing comes back, the other certificates included.
    const std::vector<std::string> others = whole && library.hadKey ? library.chain : std::vector<std::string>{};
    FUZZ_CHECK(command.others == others, "the other certificates differ: " + std::to_string(command.others.size()) +
                                             " against " + std::to_string(others.size()));
    return 0;
}
