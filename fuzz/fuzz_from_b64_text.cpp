// fromB64Text on any text, read from a host text, into an empty buffer or
// one that already holds bytes. The buffer must hold its old bytes followed
// by what the plain decoder gives, or nothing when the text holds a stray
// character; the host is offered a turn once per UTF-8 byte read. A
// successful decode encodes again (toB64Text) to the text's characters once
// whitespace and padding are dropped, up to the bits the decode dropped, and
// that encoding decodes to the same bytes.
#include "BytesText.h"

namespace {

std::string withoutSkipped(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != '=' && c != ' ' && !(c >= '\t' && c <= '\r')) out += c;
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pwfuzz::initialisePlugin();
    pwfuzz::Input in(data, size);
    const pwfuzz::DecodeCase input(in);
    pwfuzz::LedgerGuard ledger;

    C_BLOB blob;
    const pwfuzz::Decoding run = pwfuzz::decodeInto(input, blob, &C_BLOB::fromB64Text);
    const std::string& utf8 = run.utf8;
    const std::string& old = run.old;
    const uint64_t yields = run.yields;
    const std::string got = pwfuzz::blobBytes(blob);

    const pwfuzz::Decoded expected = pwfuzz::referenceB64(utf8);
    const std::string where = "text " + pwfuzz::hex(utf8) + " decoded to " + pwfuzz::hex(got);
    FUZZ_CHECK(got == (expected.bytes ? old + *expected.bytes : ""), where);
    FUZZ_CHECK(yields == expected.read, where + "; yields " + std::to_string(yields));
    if (!expected.bytes) return 0;

    C_BLOB decoded;
    decoded.setBytes(reinterpret_cast<const uint8_t*>(expected.bytes->data()),
                     static_cast<uint32_t>(expected.bytes->size()));
    C_TEXT again;
    decoded.toB64Text(&again);
    const std::string encoded = pwfuzz::utf8Of(again);
    const size_t n = expected.bytes->size();
    FUZZ_CHECK(encoded.size() == (n + 2) / 3 * 4, where + " encoded again as " + encoded);
    // Whole characters of the decoded bits match the text's; the last
    // character may differ in bits that were dropped.
    const std::string characters = withoutSkipped(utf8);
    const size_t whole = n * 8 / 6;
    FUZZ_CHECK(encoded.compare(0, whole, characters, 0, whole) == 0, where + " encoded again as " + encoded);
    FUZZ_CHECK(withoutSkipped(encoded).size() == (n * 8 + 5) / 6, where + " encoded again as " + encoded);

    C_BLOB back;
    back.fromB64Text(&again);
    FUZZ_CHECK(pwfuzz::blobBytes(back) == *expected.bytes, where + " came back as " + pwfuzz::blobBytes(back));
    return 0;
}
