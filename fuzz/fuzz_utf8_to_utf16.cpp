// Conversion A (UTF-8 to UTF-16) on any bytes, through a text wrapper and
// into a host text. Well-formed input converts up to its first zero byte and
// converts back (conversion B) to the same bytes; anything else leaves the
// text as it was.
#include "C_TEXT.h"
#include "FuzzSupport.h"
#include "Unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pwfuzz::initialisePlugin();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    pwfuzz::LedgerGuard ledger;

    // A lone surrogate: no well-formed input converts to it.
    const CUTF16String before = u"\xDC00 before";
    C_TEXT text;
    text.setUTF16String(before);
    text.setUTF8String(bytes);
    CUTF16String converted;
    text.copyUTF16String(converted);

    const std::optional<std::u16string> expected = pwfuzz::decodeUtf8(bytes);
    if (!expected) {
        FUZZ_CHECK(converted == before, "malformed input changed the text: " + pwfuzz::hex(bytes) + " -> " +
                                            pwfuzz::hex(converted));
        return 0;
    }
    FUZZ_CHECK(converted == pwfuzz::beforeZero(*expected),
               pwfuzz::hex(bytes) + " -> " + pwfuzz::hex(converted) + ", expected " + pwfuzz::hex(*expected));

    CUTF8String back = "junk";
    text.copyUTF8String(back);
    FUZZ_CHECK(back == pwfuzz::beforeZero(bytes), pwfuzz::hex(bytes) + " came back as " + pwfuzz::hex(back));

    // The host receives exactly these units.
    pwhost::Call call;
    call.addText(u"host's text");
    text.toParamAtIndex(call.parameters(), 1);
    FUZZ_CHECK(call.textUtf16(1) == converted, "the host text holds " + pwfuzz::hex(call.textUtf16(1)));
    return 0;
}
