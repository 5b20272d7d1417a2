// P12_TO_PEM, and P12_TO_PEM_CHAIN's walk, against plain d2i_PKCS12_bio and
// PKCS12_parse (fixtures/Pkcs12Reference.h, which shares no code with the
// plug-in) on the same bytes and password: any difference in the outputs
// (the certificate, the RSA key; the key of any kind and the other
// certificates in container order) is a finding.
// Only what the limits refuse is not compared: the reference would work
// through it; the command's outputs must then be empty.
//
// Input: one byte (low 5 bits: the password's length in bytes), the
// password's UTF-8 bytes, then the container.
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

    pkcs12::Pem command;
    const pkcs12::Walked walked = pkcs12::openContainer(bytes, container.size(), password.c_str(), command);
    ERR_clear_error();
    if (walked == pkcs12::Walked::OverLimits) {
        FUZZ_CHECK(command.certificate.empty() && command.privateKey.empty(), "outputs past the limits");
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
    FUZZ_CHECK(command.privateKey == library.privateKey,
               "keys differ\nwalk:\n" + command.privateKey + "\nlibrary:\n" + library.privateKey);

    pkcs12::Pem whole;
    const pkcs12::Walked walkedWhole =
        pkcs12::openContainer(bytes, container.size(), password.c_str(), whole, pkcs12::Wanted::Whole);
    ERR_clear_error();
    FUZZ_CHECK(walkedWhole == walked, "the whole walk ended otherwise");
    FUZZ_CHECK(whole.certificate == library.certificate, "the whole walk's certificate differs");
    FUZZ_CHECK(whole.privateKey == library.anyKey,
               "keys of any kind differ\nwalk:\n" + whole.privateKey + "\nlibrary:\n" + library.anyKey);
    // Without a key nothing comes back, the other certificates included.
    const std::vector<std::string> others = library.hadKey ? library.chain : std::vector<std::string>{};
    FUZZ_CHECK(whole.others == others, "the other certificates differ: " + std::to_string(whole.others.size()) +
                                           " against " + std::to_string(others.size()));
    return 0;
}
