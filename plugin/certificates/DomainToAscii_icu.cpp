// UTS #46 with the options browsers use for names they look up
// (non-transitional: ß stays ß and becomes an A-label of its own), and
// stricter ones for a certificate: host-name letters only (STD3), the bidi,
// joiner and context rules. Any error the conversion reports refuses the name.
//
// ICU's library is opened only when a name needs it: linked in, it and the
// C++ runtime it brings would cost every call of the plug-in's host some
// 2 ms of loading. Once opened it stays, as it would when linked.
#include "DomainToAscii.h"

#include <dlfcn.h>

#include <cstdint>
#include <memory>

#include <unicode/uidna.h>

namespace {

// ICU's header renames each function after its version (uidna_close_72);
// these are the names the library exports.
#define PELLWICK_NAME(f) PELLWICK_QUOTE(f)
#define PELLWICK_QUOTE(f) #f

struct Icu {
    decltype(&uidna_openUTS46) open = nullptr;
    decltype(&uidna_close) close = nullptr;
    decltype(&uidna_nameToASCII_UTF8) nameToAscii = nullptr;
};

const Icu* icuLibrary() {
    static const Icu loaded = [] {
        Icu found;
        void* library = dlopen("libicuuc.so." U_ICU_VERSION_SHORT, RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
        if (!library) return found;
        found.open = reinterpret_cast<decltype(found.open)>(dlsym(library, PELLWICK_NAME(uidna_openUTS46)));
        found.close = reinterpret_cast<decltype(found.close)>(dlsym(library, PELLWICK_NAME(uidna_close)));
        found.nameToAscii =
            reinterpret_cast<decltype(found.nameToAscii)>(dlsym(library, PELLWICK_NAME(uidna_nameToASCII_UTF8)));
        return found;
    }();
    return loaded.open && loaded.close && loaded.nameToAscii ? &loaded : nullptr;
}

// A DNS name has at most 253 characters; a longer result is refused anyway.
constexpr int32_t kRoom = 256;

}  // namespace

bool domainToAscii(std::string_view name, CUTF8String& ascii) {
    if (name.empty() || name.size() > static_cast<size_t>(INT32_MAX)) return false;  // ICU counts in int32_t
    const Icu* library = icuLibrary();
    if (!library) return false;
    UErrorCode status = U_ZERO_ERROR;
    const auto close = [library](UIDNA* idna) { library->close(idna); };
    const std::unique_ptr<UIDNA, decltype(close)> idna(
        library->open(UIDNA_USE_STD3_RULES | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_CHECK_CONTEXTO |
                          UIDNA_NONTRANSITIONAL_TO_ASCII,
                      &status),
        close);
    if (U_FAILURE(status) || !idna) return false;
    char out[kRoom];
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length = library->nameToAscii(idna.get(), name.data(), static_cast<int32_t>(name.size()), out,
                                                kRoom, &info, &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || info.errors != 0 || length <= 0 ||
        length >= kRoom)
        return false;
    ascii.assign(out, static_cast<size_t>(length));
    return true;
}

bool aLabelsConvert(std::string_view ascii) {
    CUTF8String converted;
    if (!domainToAscii(ascii, converted) || converted.size() != ascii.size()) return false;
    for (size_t i = 0; i < ascii.size(); ++i) {
        const char a = ascii[i] >= 'A' && ascii[i] <= 'Z' ? static_cast<char>(ascii[i] - 'A' + 'a') : ascii[i];
        if (converted[i] != a) return false;
    }
    return true;
}
