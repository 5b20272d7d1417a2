// Conversion B (UTF-16 to UTF-8) on any code units, read from a host text
// through a text wrapper. The result is the UTF-8 of the units before the
// first unpaired surrogate, U+0000 kept; conversion A turns it back into
// those units, up to the first U+0000.
#include "C_TEXT.h"
#include "FuzzSupport.h"
#include "Unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pwfuzz::initialisePlugin();
    pwfuzz::Input in(data, size);
    const std::u16string units = in.restUnits();
    pwfuzz::LedgerGuard ledger;

    pwhost::Call call;
    call.addText(units);  // kept exactly, U+0000 included
    C_TEXT text;
    text.fromParamAtIndex(call.parameters(), 1);
    CUTF16String read;
    text.copyUTF16String(read);
    FUZZ_CHECK(read == units, "the wrapper read " + pwfuzz::hex(read) + " from " + pwfuzz::hex(units));

    CUTF8String utf8 = "junk";
    text.copyUTF8String(utf8);
    const std::u16string convertible = pwfuzz::beforeUnpairedSurrogate(units);
    const std::string expected = pwfuzz::encodeUtf8(convertible);
    FUZZ_CHECK(utf8 == expected, pwfuzz::hex(units) + " -> " + pwfuzz::hex(utf8) + ", expected " + pwfuzz::hex(expected));

    C_TEXT back;
    back.setUTF8String(utf8);
    CUTF16String again;
    back.copyUTF16String(again);
    FUZZ_CHECK(again == pwfuzz::beforeZero(convertible),
               pwfuzz::hex(utf8) + " came back as " + pwfuzz::hex(again) + " from " + pwfuzz::hex(units));
    return 0;
}
