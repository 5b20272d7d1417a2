// P12_TO_PEM on any BLOB bytes and any password, called through the kit's
// entry point as the host calls it. The plug-in's code is linked in rather
// than loaded: the sanitizers and the coverage counters then see it with the
// runtime of this program, and the entry, dispatch and kit are the same code.
//
// Input: one byte (low 5 bits: password length in code units; high 3 bits:
// how the BLOB arrives), the password's UTF-16 units (little-endian), then
// the BLOB's bytes.
#include <openssl/err.h>

#include "FuzzSupport.h"
#include "fixtures/Pem.h"

namespace {

enum BlobForm : uint8_t { kNullCell = 7, kUnbacked = 6 };

void checkOutput(const std::string& text, const char* label, bool (*parses)(const std::string&)) {
    if (text.empty()) return;
    FUZZ_CHECK(fixtures::pemLabel(text) == label, std::string(label) + " output:\n" + text);
    FUZZ_CHECK(parses(text), std::string(label) + " output does not read back:\n" + text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pwfuzz::initialisePlugin();
    pwfuzz::Input in(data, size);
    const uint8_t head = in.byte();
    const std::u16string password = in.units(head & 0x1F);
    const std::string blob = in.rest();
    const uint8_t form = head >> 5;

    pwfuzz::LedgerGuard ledger;
    std::string certificate, key;
    {
        pwhost::Call call;
        if (form == kNullCell)
            call.addNullBlob();
        else if (form == kUnbacked)
            call.add(pwhost::Kind::Blob).cell.blob = pwhost::newUnbackedHandle(static_cast<int32_t>(blob.size()));
        else
            call.addBlob(blob);
        call.addText(password);
        call.addText(u"host's certificate");
        call.addText(u"host's key");
        FourDPackex(1, call.parameters(), nullptr, &call.resultCell());

        FUZZ_CHECK(call.resultCell() == 0, "the result cell was written");
        certificate = call.text(3);
        key = call.text(4);
    }
    // Both outputs are always written: empty when nothing could be read.
    checkOutput(certificate, "CERTIFICATE", [](const std::string& t) { return bool(fixtures::readCertificate(t)); });
    checkOutput(key, "RSA PRIVATE KEY", [](const std::string& t) {
        PkeyOwner k = fixtures::readPrivateKey(t);
        return k && EVP_PKEY_base_id(k.get()) == EVP_PKEY_RSA;
    });
    // A BLOB without bytes holds no container.
    if (form == kNullCell || form == kUnbacked || blob.empty()) {
        FUZZ_CHECK(certificate.empty() && key.empty(), "outputs from a BLOB without bytes");
    }
    ERR_clear_error();
    return 0;
}
