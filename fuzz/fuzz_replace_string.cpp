// CUTF8StringReplaceString on any text, search and replacement, held against
// a plain left-to-right reference. Search and replacement are C strings (they
// end at a zero byte) and may be null; the text may hold zero bytes.
//
// Input: two bytes (low 6 bits: the length of search and of replacement;
// bit 7: pass null instead), the search bytes, the replacement bytes, the text.
#include <cstring>

#include "CUTF8StringReplaceString.h"
#include "FuzzSupport.h"

namespace {

std::string reference(const std::string& text, const char* search, const char* replacement) {
    const std::string s = search ? search : "";
    const std::string r = replacement ? replacement : "";
    if (s.empty()) return text;
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        if (text.compare(i, s.size(), s) == 0) {
            out += r;
            i += s.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pwfuzz::Input in(data, size);
    const uint8_t searchHead = in.byte();
    const uint8_t replacementHead = in.byte();
    const std::string search = in.bytes(searchHead & 0x3F);
    const std::string replacement = in.bytes(replacementHead & 0x3F);
    const std::string original = in.rest();
    const char* s = searchHead & 0x80 ? nullptr : search.c_str();
    const char* r = replacementHead & 0x80 ? nullptr : replacement.c_str();

    CUTF8String text = original;
    CUTF8StringReplaceString(text, s, r);
    const std::string expected = reference(original, s, r);
    FUZZ_CHECK(text == expected, "text " + pwfuzz::hex(original) + " search " + (s ? pwfuzz::hex(s) : "null") +
                                     " replacement " + (r ? pwfuzz::hex(r) : "null") + " gave " + pwfuzz::hex(text) +
                                     ", expected " + pwfuzz::hex(expected));

    // The text may also be its own search or replacement.
    CUTF8String self = original;
    const std::string copy = original;
    CUTF8StringReplaceString(self, self.c_str(), r);
    FUZZ_CHECK(self == reference(copy, copy.c_str(), r), "text as its own search: " + pwfuzz::hex(copy));
    self = original;
    CUTF8StringReplaceString(self, s, self.c_str());
    FUZZ_CHECK(self == reference(copy, s, copy.c_str()), "text as its own replacement: " + pwfuzz::hex(copy));
    return 0;
}
