#include "CUTF8StringReplaceString.h"

void CUTF8StringReplaceString(CUTF8String& text, const char* search, const char* replacement) {
    const CUTF8String s = search ? search : "";
    const CUTF8String r = replacement ? replacement : "";
    if (s.empty()) return;
    size_t pos = text.find(s);
    if (pos == CUTF8String::npos) return;
    // Built anew in one pass: replacing in place would move the tail once per occurrence.
    CUTF8String result;
    result.reserve(text.size());
    size_t done = 0;
    while (pos != CUTF8String::npos) {
        result.append(text, done, pos - done);
        result.append(r);
        done = pos + s.size();
        pos = text.find(s, done);
    }
    result.append(text, done, CUTF8String::npos);
    text = std::move(result);
}
