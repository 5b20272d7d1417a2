// The walk and the library path of P12_TO_PEM on the same bytes and
// password: any difference in the two outputs is a finding. The walk hands
// what it does not read to the library path, so where it does not read a
// container both sides are the library's; everywhere else the walk's own
// reading is held to PKCS12_parse's.
//
// Input: one byte (low 5 bits: the password's length in bytes), the
// password's UTF-8 bytes, then the container.
#include <openssl/err.h>

#include "FuzzSupport.h"
#include "Pkcs12Paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pwfuzz::initialisePlugin();
    pwfuzz::Input in(data, size);
    const uint8_t head = in.byte();
    const std::string password = in.bytes(head & 0x1F);
    const std::string container = in.rest();
    const auto* bytes = reinterpret_cast<const unsigned char*>(container.data());

    const pkcs12::Pem command = pkcs12::open(bytes, container.size(), password.c_str());
    ERR_clear_error();
    const pkcs12::Pem library = pkcs12::openWithLibrary(bytes, container.size(), password.c_str());
    ERR_clear_error();
    FUZZ_CHECK(command.certificate == library.certificate,
               "certificates differ\nwalk:\n" + command.certificate + "\nlibrary:\n" + library.certificate);
    FUZZ_CHECK(command.privateKey == library.privateKey,
               "keys differ\nwalk:\n" + command.privateKey + "\nlibrary:\n" + library.privateKey);
    return 0;
}
