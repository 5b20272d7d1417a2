/*
 * Turns one --san value into its prefixed form or throws with the reason it cannot. Each rule is a
 * function returning a Fault, an optional reason that is empty when the text passes, and callers
 * put words in front of an inner reason ("its domain: ...") as it travels up. altNameFromInput
 * drives it: typed guesses the prefix of a bare value, altNameFault picks the rule by prefix, and
 * the first reason found ends the check. Nothing is kept between calls.
 */
#include "AltNameInput.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace pwcli {
namespace {

using Fault = std::optional<std::string>;

// The spelling is exact, capitals included: altNameFromInput, altNameFault and kindOf compare
// case-sensitively, and typed uses this table to explain a prefix in the wrong case.
constexpr std::array<std::string_view, 4> kPrefixes = {"DNS:", "IP:", "email:", "URI:"};
// The messages of hostNameFault and labelFault write 253 and 63 out as text, so a changed limit
// needs its message changed too.
constexpr size_t kMaxHostName = 253;
constexpr size_t kMaxLabel = 63;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}
// Leaves out the space (0x20) and DEL (0x7F) as well as control characters. Bytes above 0x7F fail
// whether char is signed (they are negative, so below 0x20) or unsigned (they are not below 0x7F).
bool isVisibleAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

std::string quoted(std::string_view text) {
    std::string out(1, '\'');
    out.append(text);
    out += '\'';
    return out;
}

// The character as a message shows it.
std::string shown(char c) { return c == ' ' ? "a space" : quoted(std::string_view(&c, 1)); }

// The empty test must come first, because front() and back() below need a character. The character
// test comes before the two that quote the label, so a quoted label holds only letters, digits,
// '-' and '_'.
Fault labelFault(std::string_view label) {
    if (label.empty()) return "it has an empty label (two dots in a row, or a dot at the start)";
    if (label.find('*') != std::string_view::npos)
        return "'*' stands only as a whole first label above two labels or more (*.example.com)";
    for (const char c : label)
        if (!isLetter(c) && !isDigit(c) && c != '-' && c != '_')
            return shown(c) + " is not a letter, a digit, '-' or '_'";
    if (label.front() == '-' || label.back() == '-') return "the label " + quoted(label) + " starts or ends with '-'";
    if (label.size() > kMaxLabel) return "the label " + quoted(label) + " is longer than 63 characters";
    return std::nullopt;
}

// An ASCII host name: labels between single dots, no final dot; with
// wildcard, a first label "*" above two labels or more.
Fault hostNameFault(std::string_view name, bool wildcard) {
    if (name.empty()) return "the host name is empty";
    // Measured before the wildcard is cut off, so "*." counts towards the 253 characters.
    if (name.size() > kMaxHostName) return "it is longer than 253 characters";
    if (name.back() == '.') return "it ends with a dot: give it without the dot";
    // Without wildcard, as for the domain of an email address, a "*" goes on to labelFault, which
    // refuses it.
    if (wildcard && (name == "*" || name.starts_with("*."))) {
        // The min keeps substr in range for a lone "*": its rest is empty, has no dot and is
        // refused. "*.com" leaves "com", refused as well; "*.example.com" leaves "example.com",
        // whose labels are then checked below.
        const std::string_view rest = name.substr(std::min<size_t>(2, name.size()));
        if (rest.find('.') == std::string_view::npos)
            return "a wildcard stands for the first label above two labels or more (*.example.com); no client "
                   "matches one over a whole top-level name";
        name = rest;
    }
    for (size_t pos = 0;;) {
        // find gives npos at the last label, and min turns that into the end of the text. For
        // "a.bc" the labels are [0,1) and [2,4), and the loop ends when dot reaches the size, 4.
        const size_t dot = std::min(name.find('.', pos), name.size());
        if (Fault fault = labelFault(name.substr(pos, dot - pos))) return fault;
        if (dot == name.size()) return std::nullopt;
        pos = dot + 1;
    }
}

// Four decimal numbers from 0 to 255, without leading zeros (which some
// readers take for octal).
Fault ipv4Fault(std::string_view text) {
    size_t count = 0;
    // A dot at the end sets pos to the size, so one more, empty part is seen and refused. "127.1"
    // ends with count 2 and is refused too, though some programs accept such short forms.
    for (size_t pos = 0;;) {
        const size_t dot = std::min(text.find('.', pos), text.size());
        const std::string_view part = text.substr(pos, dot - pos);
        if (++count > 4) return "an IPv4 address has four numbers, not more";
        if (part.empty()) return "it has an empty number (two dots in a row, or a dot at either end)";
        if (!std::all_of(part.begin(), part.end(), isDigit)) return quoted(part) + " is not a decimal number";
        if (part.size() > 1 && part.front() == '0')
            return quoted(part) + " has a leading zero, which some programs read as octal: write it without";
        // The length test guards std::stoi, which throws on a number too large for int; at this
        // point the part is digits only and at most three of them.
        if (part.size() > 3 || std::stoi(std::string(part)) > 255) return quoted(part) + " is over 255";
        if (dot == text.size()) break;
        pos = dot + 1;
    }
    if (count < 4) return "an IPv4 address has four numbers, not " + std::to_string(count);
    return std::nullopt;
}

// The groups of one side of an IPv6 address's "::": how many it stands for.
Fault ipv6GroupsFault(std::string_view side, bool last, size_t& count) {
    if (side.empty()) return std::nullopt;
    for (size_t pos = 0;;) {
        const size_t colon = std::min(side.find(':', pos), side.size());
        const std::string_view group = side.substr(pos, colon - pos);
        const bool final = last && colon == side.size();
        if (final && group.find('.') != std::string_view::npos) {
            if (Fault fault = ipv4Fault(group)) return "its IPv4 part: " + *fault;
            count += 2;
            return std::nullopt;
        }
        if (group.empty()) return "it has a ':' alone at its start or end";
        if (group.size() > 4 || !std::all_of(group.begin(), group.end(), isHexDigit))
            return quoted(group) + " is not a group of one to four hexadecimal digits";
        ++count;
        if (colon == side.size()) return std::nullopt;
        pos = colon + 1;
    }
}

// The text forms of RFC 4291, without a zone.
Fault ipv6Fault(std::string_view text) {
    if (const size_t zone = text.find('%'); zone != std::string_view::npos)
        return "a zone (" + std::string(text.substr(zone)) + ") has no place in a certificate";
    const size_t gap = text.find("::");
    // Searching from gap + 1 rather than gap + 2 also catches ":::", where the second "::"
    // overlaps the first.
    if (gap != std::string_view::npos && text.find("::", gap + 1) != std::string_view::npos)
        return "'::' may stand only once";
    size_t count = 0;
    if (gap == std::string_view::npos) {
        if (Fault fault = ipv6GroupsFault(text, true, count)) return fault;
        if (count != 8) return "without '::' an IPv6 address has eight groups, not " + std::to_string(count);
        return std::nullopt;
    }
    if (Fault fault = ipv6GroupsFault(text.substr(0, gap), false, count)) return fault;
    if (Fault fault = ipv6GroupsFault(text.substr(gap + 2), true, count)) return fault;
    // "::" has to stand for one group or more, so "1:2:3:4:5:6:7::" passes with seven and an
    // eighth group is refused.
    if (count > 7) return "with '::' an IPv6 address has at most seven groups besides";
    return std::nullopt;
}

// Stricter than mail syntax at large: a quoted local part holding an '@' is refused as a second
// '@'. Apart from that the local part need only be visible ASCII, while the domain follows the
// host name rules without a wildcard.
Fault emailFault(std::string_view address) {
    const size_t at = address.find('@');
    if (at == std::string_view::npos) return "an email address is local@domain";
    if (at == 0) return "nothing stands before the '@'";
    if (address.find('@', at + 1) != std::string_view::npos) return "it has more than one '@'";
    if (!isVisibleAscii(address)) return "an email address here is visible ASCII only: no spaces, no letters outside ASCII";
    if (Fault fault = hostNameFault(address.substr(at + 1), false)) return "its domain: " + *fault;
    return std::nullopt;
}

// Checks the scheme and the character set only; the host and path after the colon are not parsed.
// The test for colon == 0 also makes front() valid, since the text then has a character before the
// colon.
Fault uriFault(std::string_view uri) {
    const size_t colon = uri.find(':');
    if (colon == std::string_view::npos || colon == 0) return "a URI starts with its scheme (https:)";
    if (!isLetter(uri.front())) return "a URI's scheme starts with a letter";
    for (const char c : uri.substr(0, colon))
        if (!isLetter(c) && !isDigit(c) && c != '+' && c != '-' && c != '.')
            return "its scheme holds " + shown(c) + ", which a scheme cannot";
    if (colon + 1 == uri.size()) return "nothing follows the scheme";
    if (!isVisibleAscii(uri))
        return "a URI is visible ASCII only: write spaces and letters outside ASCII percent-encoded (%20)";
    return std::nullopt;
}

// What a bare value is taken for, by its look; a reason where it looks like
// none of them.
struct Typed {
    std::string prefixed;
    Fault fault;
};

Typed typed(std::string_view text) {
    const std::string value(text);
    if (text.find("://") != std::string_view::npos) return {"URI:" + value, std::nullopt};
    if (text.find('@') != std::string_view::npos) return {"email:" + value, std::nullopt};
    if (!text.empty() && text.find_first_not_of("0123456789.") == std::string_view::npos) return {"IP:" + value, std::nullopt};
    if (text.size() > 2 && text.front() == '[' && text.back() == ']')  // as in a URL
        return {"IP:" + value.substr(1, value.size() - 2), std::nullopt};
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return {"DNS:" + value, std::nullopt};
    for (const std::string_view prefix : kPrefixes) {
        const std::string_view given = text.substr(0, std::min(colon + 1, text.size()));
        // Catches "dns:localhost", which would otherwise be judged as some other kind of value.
        // Equal sizes are needed because std::equal takes its length from given alone.
        if (given.size() == prefix.size() &&
            std::equal(given.begin(), given.end(), prefix.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
            return {"", "the prefix is written " + std::string(prefix) + " (DNS:, IP:, email: and URI:, exactly so)"};
    }
    const std::string_view before = text.substr(0, colon), after = text.substr(colon + 1);
    if (!before.empty() && !std::all_of(before.begin(), before.end(), isHexDigit) && !after.empty() &&
        std::all_of(after.begin(), after.end(), isDigit))
        return {"", "a name takes no port: give " + std::string(before)};
    // A '%' is let through as an address so that "fe80::1%eth0" gets the reason about zones from
    // ipv6Fault.
    if (text.find_first_not_of("0123456789abcdefABCDEF:.") == std::string_view::npos || text.find('%') != std::string_view::npos)
        return {"IP:" + value, std::nullopt};
    return {"", "it is none of a host name, an IP address, an email address (user@host) or a URI (scheme://...); a "
                "prefix (DNS:, IP:, email:, URI:) says which it is"};
}

std::string_view kindOf(std::string_view prefixed) {
    if (prefixed.starts_with("DNS:")) return "a host name";
    // The search starts at 3 to skip the colon of "IP:" itself; a further one means IPv6, the same
    // test altNameFault uses.
    if (prefixed.starts_with("IP:")) return prefixed.find(':', 3) == std::string_view::npos ? "an IPv4 address" : "an IPv6 address";
    if (prefixed.starts_with("email:")) return "an email address";
    return "a URI";
}

}  // namespace

std::optional<std::string> altNameFault(std::string_view prefixed) {
    if (prefixed.starts_with("DNS:")) {
        const std::string_view name = prefixed.substr(4);
        return isAscii(name) ? hostNameFault(name, true) : std::nullopt;
    }
    if (prefixed.starts_with("IP:")) {
        const std::string_view address = prefixed.substr(3);
        if (address.empty()) return "the address is empty";
        return address.find(':') != std::string_view::npos ? ipv6Fault(address) : ipv4Fault(address);
    }
    if (prefixed.starts_with("email:")) return emailFault(prefixed.substr(6));
    if (prefixed.starts_with("URI:")) return uriFault(prefixed.substr(4));
    return "it has none of the prefixes DNS:, IP:, email:, URI:";
}

// Testing the whole text equals testing the name, because "DNS:" is ASCII itself.
bool checkedHere(std::string_view prefixed) { return !prefixed.starts_with("DNS:") || isAscii(prefixed); }

std::string altNameFromInput(Subcommand about, std::string_view text) {
    const auto refuse = [&](const std::string& what, const std::string& reason) {
        throw UsageError(about, "option --san: " + quoted(text) + what + " is refused: " + reason);
    };
    const bool prefixed = std::any_of(kPrefixes.begin(), kPrefixes.end(), [&](std::string_view p) { return text.starts_with(p); });
    // Only a bare value can carry a fault from typed. prefixed is then empty, so that reason has
    // to be thrown before altNameFault is asked.
    Typed result = prefixed ? Typed{std::string(text), std::nullopt} : typed(text);
    if (result.fault) refuse("", *result.fault);
    // For a bare value the message adds what it was taken for, as in "(an IPv4 address)", since
    // the user never said so. An empty value becomes "DNS:" and is refused here as an empty host
    // name.
    if (const Fault fault = altNameFault(result.prefixed))
        refuse(prefixed ? "" : " (" + std::string(kindOf(result.prefixed)) + ")", *fault);
    return result.prefixed;
}

}  // namespace pwcli
