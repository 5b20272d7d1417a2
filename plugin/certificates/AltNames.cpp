#include "AltNames.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>

#include "ALabel.h"
#include "DomainToAscii.h"
#include "WholeText.h"

namespace {

constexpr size_t kMaxHostName = 253;
constexpr size_t kMaxLabel = 63;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Printable ASCII without the space: what an IA5String name may hold here.
bool isVisibleAscii(std::string_view text) {
    for (char c : text)
        if (c < 0x21 || c > 0x7E) return false;
    return true;
}

bool isAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) > 0x7F) return false;
    return true;
}

// Letters, digits, hyphens and underscores (service names such as _sip),
// no hyphen at either end.
bool isLabel(std::string_view label) {
    if (label.empty() || label.size() > kMaxLabel || label.front() == '-' || label.back() == '-') return false;
    for (char c : label)
        if (!isLetter(c) && !isDigit(c) && c != '-' && c != '_') return false;
    return true;
}

// A host name in ASCII, labels separated by single dots, no final dot;
// wildcard allows a first label of "*" alone, above two labels at least: no
// client matches "*.com" or "*.localhost", a wildcard over a whole top level.
bool isHostName(std::string_view name, bool wildcard) {
    if (name.empty() || name.size() > kMaxHostName) return false;
    if (wildcard && name.size() > 2 && name.substr(0, 2) == "*.") {
        name.remove_prefix(2);
        if (name.find('.') == std::string_view::npos) return false;
    }
    for (;;) {
        const size_t dot = name.find('.');
        if (!isLabel(name.substr(0, dot))) return false;
        if (dot == std::string_view::npos) return true;
        name.remove_prefix(dot + 1);
    }
}

// Four decimal numbers 0 to 255 without leading zeros, which some readers
// take for octal.
bool parseIPv4(std::string_view text, unsigned char* out) {
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (text.empty() || text.front() != '.') return false;
            text.remove_prefix(1);
        }
        size_t digits = 0;
        int value = 0;
        while (digits < text.size() && digits < 4 && isDigit(text[digits])) value = value * 10 + (text[digits++] - '0');
        if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && text.front() == '0')) return false;
        out[part] = static_cast<unsigned char>(value);
        text.remove_prefix(digits);
    }
    return text.empty();
}

// The text forms of RFC 4291: eight groups of one to four hex digits, one
// "::" for a run of zero groups, the last two groups possibly written as an
// IPv4 address. No zone ("%eth0"): it has no place in a certificate.
bool parseIPv6(std::string_view text, unsigned char* out) {
    uint16_t groups[8] = {};
    int count = 0;
    int gap = -1;  // the group index the "::" stands before
    if (text.size() >= 2 && text.substr(0, 2) == "::") {
        gap = 0;
        text.remove_prefix(2);
    }
    while (!text.empty()) {
        const size_t colon = text.find(':');
        const std::string_view part = text.substr(0, colon);
        if (colon == std::string_view::npos && part.find('.') != std::string_view::npos) {
            unsigned char v4[4];
            if (count > 6 || !parseIPv4(part, v4)) return false;
            groups[count++] = static_cast<uint16_t>(v4[0] << 8 | v4[1]);
            groups[count++] = static_cast<uint16_t>(v4[2] << 8 | v4[3]);
            break;
        }
        if (part.empty() || part.size() > 4 || count == 8) return false;
        uint16_t value = 0;
        for (char c : part) {
            const int digit = hexValue(c);
            if (digit < 0) return false;
            value = static_cast<uint16_t>(value << 4 | digit);
        }
        groups[count++] = value;
        if (colon == std::string_view::npos) break;
        text.remove_prefix(colon + 1);
        if (!text.empty() && text.front() == ':') {
            if (gap >= 0) return false;
            gap = count;
            text.remove_prefix(1);
        } else if (text.empty()) {
            return false;  // a single final colon
        }
    }
    if (gap < 0 ? count != 8 : count > 7) return false;
    const int zeros = 8 - count;
    for (int i = 0, j = 0; i < 8; ++i) {
        const uint16_t group = (gap >= 0 && i >= gap && i < gap + zeros) ? 0 : groups[j++];
        out[2 * i] = static_cast<unsigned char>(group >> 8);
        out[2 * i + 1] = static_cast<unsigned char>(group & 0xFF);
    }
    return true;
}

// scheme ":" and something after it (RFC 3986), all visible ASCII.
bool isUri(std::string_view uri) {
    const size_t colon = uri.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == uri.size() || !isLetter(uri.front()))
        return false;
    for (char c : uri.substr(0, colon))
        if (!isLetter(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
    return isVisibleAscii(uri);
}

// local@domain, ASCII only: a mailbox outside ASCII needs another kind of
// name (SmtpUTF8Mailbox) that clients hardly read.
bool isEmail(std::string_view address) {
    const size_t at = address.find('@');
    if (at == std::string_view::npos || at == 0 || address.find('@', at + 1) != std::string_view::npos) return false;
    return isVisibleAscii(address) && isHostName(address.substr(at + 1), false);
}

GeneralNameOwner stringName(int type, std::string_view value) {
    GeneralNameOwner name(GENERAL_NAME_new());
    ASN1_IA5STRING* string = ASN1_IA5STRING_new();
    if (!name || !string) {
        ASN1_IA5STRING_free(string);
        return nullptr;
    }
    GENERAL_NAME_set0_value(name.get(), type, string);  // the name owns the string now
    if (!ASN1_STRING_set(string, value.data(), static_cast<int>(value.size()))) return nullptr;
    return name;
}

GeneralNameOwner addressName(const unsigned char* bytes, int length) {
    GeneralNameOwner name(GENERAL_NAME_new());
    ASN1_OCTET_STRING* octets = ASN1_OCTET_STRING_new();
    if (!name || !octets) {
        ASN1_OCTET_STRING_free(octets);
        return nullptr;
    }
    GENERAL_NAME_set0_value(name.get(), GEN_IPADD, octets);
    if (!ASN1_OCTET_STRING_set(octets, bytes, length)) return nullptr;
    return name;
}

// A label written as an A-label (xn--) is taken only when it is one: its
// encoding, and where the build converts names, the letters it stands for.
bool aLabelsValid(std::string_view name) {
    if (name.substr(0, 2) == "*.") name.remove_prefix(2);
    bool any = false;
    for (std::string_view rest = name;;) {
        const size_t dot = rest.find('.');
        const std::string_view label = rest.substr(0, dot);
        if (hasALabelPrefix(label)) {
            if (!isALabelEncoding(label)) return false;
            any = true;
        }
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    return !any || aLabelsConvert(name);
}

GeneralNameOwner dnsName(std::string_view name) {
    if (isAscii(name)) return isHostName(name, true) && aLabelsValid(name) ? stringName(GEN_DNS, name) : nullptr;
    // Only the part after a wildcard label is converted: "*" is no letter a
    // host name may hold.
    std::string_view wildcard;
    if (name.size() > 2 && name.substr(0, 2) == "*.") {
        wildcard = name.substr(0, 2);
        name.remove_prefix(2);
    }
    CUTF8String ascii;
    if (!domainToAscii(name, ascii)) return nullptr;
    ascii.insert(0, wildcard);
    return isHostName(ascii, true) ? stringName(GEN_DNS, ascii) : nullptr;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// A requested name written back in the form the caller writes it: what
// altNameFromText would read it from. Empty for another kind of name.
std::string textOfName(const GENERAL_NAME* name) {
    int type = 0;
    const void* value = GENERAL_NAME_get0_value(name, &type);
    const auto* string = static_cast<const ASN1_STRING*>(value);
    const auto bytes = [string] {
        return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(string)),
                           static_cast<size_t>(ASN1_STRING_length(string)));
    };
    switch (type) {
        case GEN_DNS: return "DNS:" + bytes();
        case GEN_EMAIL: return "email:" + bytes();
        case GEN_URI: return "URI:" + bytes();
        case GEN_IPADD: {
            const unsigned char* address = ASN1_STRING_get0_data(string);
            std::string text = "IP:";
            char part[8];
            if (ASN1_STRING_length(string) == 4) {
                for (int i = 0; i < 4; ++i) {
                    std::snprintf(part, sizeof part, i ? ".%u" : "%u", address[i]);
                    text += part;
                }
                return text;
            }
            if (ASN1_STRING_length(string) == 16) {
                for (int i = 0; i < 8; ++i) {
                    std::snprintf(part, sizeof part, i ? ":%x" : "%x", address[2 * i] << 8 | address[2 * i + 1]);
                    text += part;
                }
                return text;
            }
            return {};
        }
        default: return {};
    }
}

}  // namespace

GeneralNameOwner altNameFromText(std::string_view text) {
    if (text.size() > INT_MAX) return nullptr;
    if (startsWith(text, "DNS:")) return dnsName(text.substr(4));
    if (startsWith(text, "IP:")) {
        const std::string_view address = text.substr(3);
        unsigned char bytes[16];
        if (address.find(':') != std::string_view::npos)
            return parseIPv6(address, bytes) ? addressName(bytes, 16) : nullptr;
        return parseIPv4(address, bytes) ? addressName(bytes, 4) : nullptr;
    }
    if (startsWith(text, "email:")) {
        const std::string_view address = text.substr(6);
        return isEmail(address) ? stringName(GEN_EMAIL, address) : nullptr;
    }
    if (startsWith(text, "URI:")) {
        const std::string_view uri = text.substr(4);
        return isUri(uri) ? stringName(GEN_URI, uri) : nullptr;
    }
    return nullptr;
}

GeneralNamesOwner altNamesFromArray(const ARRAY_TEXT& names) {
    if (names.getSize() < 2) return nullptr;
    GeneralNamesOwner all(GENERAL_NAMES_new());
    if (!all) return nullptr;
    CUTF8String text;
    for (uint32_t i = 1; i < names.getSize(); ++i) {
        if (!copyWholeUTF8StringAtIndex(names, i, text)) return nullptr;
        GeneralNameOwner name = altNameFromText(text);
        if (!name || !sk_GENERAL_NAME_push(all.get(), name.get())) return nullptr;
        name.release();  // the stack owns it now
    }
    return all;
}

GeneralNamesOwner altNamesChecked(const GENERAL_NAMES* requested) {
    if (requested == nullptr || sk_GENERAL_NAME_num(requested) == 0) return nullptr;
    GeneralNamesOwner all(GENERAL_NAMES_new());
    if (!all) return nullptr;
    for (int i = 0; i < sk_GENERAL_NAME_num(requested); ++i) {
        const GENERAL_NAME* asked = sk_GENERAL_NAME_value(requested, i);
        const std::string text = textOfName(asked);
        if (text.empty()) return nullptr;
        // The name as it would be written from its text: the same name, or
        // it was not in the form clients read.
        GeneralNameOwner name = altNameFromText(text);
        if (!name || GENERAL_NAME_cmp(name.get(), const_cast<GENERAL_NAME*>(asked)) != 0 ||
            !sk_GENERAL_NAME_push(all.get(), name.get()))
            return nullptr;
        name.release();
    }
    return all;
}
