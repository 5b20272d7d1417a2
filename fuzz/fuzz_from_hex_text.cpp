// fromHexText on any text, read from a host text. The buffer must hold what
// the plain decoder gives, or nothing when the text holds a stray character;
// the host is offered a turn once per UTF-8 byte read; a successful decode
// encodes again (toHexText) to the text's digits in lowercase, separators and
// an odd last digit dropped.
#include <cctype>

#include "BytesText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pwfuzz::initialisePlugin();
    pwfuzz::Input in(data, size);
    const pwfuzz::DecodeCase input(in);
    pwfuzz::LedgerGuard ledger;

    C_BLOB blob;
    const pwfuzz::Decoding run = pwfuzz::decodeInto(input, blob, &C_BLOB::fromHexText);
    const std::string& utf8 = run.utf8;
    const uint64_t yields = run.yields;
    const std::string got = pwfuzz::blobBytes(blob);

    const pwfuzz::Decoded expected = pwfuzz::referenceHex(utf8);
    const std::string where = "text " + pwfuzz::hex(utf8) + " decoded to " + pwfuzz::hex(got);
    FUZZ_CHECK(got == expected.bytes.value_or(""), where);
    FUZZ_CHECK(yields == expected.read, where + "; yields " + std::to_string(yields));
    if (!expected.bytes) return 0;

    std::string digits;
    for (char c : utf8)
        if (std::isxdigit(static_cast<unsigned char>(c))) digits += static_cast<char>(std::tolower(c));
    digits.resize(digits.size() / 2 * 2);
    C_TEXT again;
    blob.toHexText(&again);
    FUZZ_CHECK(pwfuzz::utf8Of(again) == digits, where + " encoded again as " + pwfuzz::utf8Of(again));
    return 0;
}
