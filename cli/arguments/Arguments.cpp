/*
 * Turns the command line's words into a typed request, or throws a UsageError tied to the
 * subcommand concerned. parseArguments picks the subcommand by the first word, or the first two
 * for acme, and hands the remaining words to that subcommand's parser. Each parser builds a
 * Scanner, lets scanOptions walk the words against the option table and store values through
 * callbacks, and then applies the rules that span several options. Those rules wait until the walk
 * is over because options may come in any order. An empty result from a parser means that help was
 * asked for, and parseArguments makes a HelpRequest of it.
 */
#include "Arguments.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

#include "AltNameInput.h"
#include "DigestTable.h"
#include "KeyKinds.h"
#include "Pkcs12Limits.h"
#include "Options.h"
#include "Subcommands.h"
#include "texts/Strings.h"

namespace pwcli {
namespace {

// Walks one subcommand's arguments. An option's value is the text after "="
// or the next argument; the next argument is taken even when it starts with
// a single "-", so that "--days -10" gives -10, but not when it starts with
// "--", which is taken as a forgotten value followed by the next option.
class Scanner {
public:
    // Keeps views only, so the argument text must outlive the scanner. The parsers copy what they
    // store into strings.
    Scanner(Subcommand about, std::span<const std::string_view> args) : about_(about), args_(args) {}

    bool more() const { return pos_ < args_.size(); }

    struct Item {
        bool isOption = false;
        std::string_view name;  // "--days" for an option, the text for an operand
        // Unset when no "=" was written, but set and empty for "--out=". valueOf and noValue
        // depend on that difference.
        std::optional<std::string_view> inlineValue;
    };

    // Nothing for a "--" that ends the arguments.
    std::optional<Item> next() {
        // Reads without a bounds test, so more() must be true before each call.
        std::string_view arg = args_[pos_++];
        if (!optionsEnded_ && arg == "--") {
            // Only the first "--" ends the options. A second one is returned as an operand, and so
            // is a word like "--days" that follows.
            optionsEnded_ = true;
            if (!more()) return std::nullopt;
            arg = args_[pos_++];
        }
        if (optionsEnded_) return Item{false, arg, std::nullopt};
        if (arg == "-h") return Item{true, "--help", std::nullopt};
        if (arg.size() > 2 && arg.starts_with("--")) {
            // Cuts at the first "=", so the value may contain others: "--subject=CN=web" gives the
            // name "--subject" and the value "CN=web".
            const auto eq = arg.find('=');
            if (eq == std::string_view::npos) return Item{true, arg, std::nullopt};
            return Item{true, arg.substr(0, eq), arg.substr(eq + 1)};
        }
        // A lone "-" has size 1, so it gets past this test and becomes an operand.
        if (arg.size() > 1 && arg.starts_with('-')) fail("unknown option " + std::string(arg));
        return Item{false, arg, std::nullopt};
    }

    std::string_view valueOf(const Item& item) {
        // An inline value is taken as it stands, even when empty or starting with "--", so
        // "--name=--x" can pass a text that the next-argument form refuses.
        if (item.inlineValue) return *item.inlineValue;
        // more() is tested first, since args_[pos_] does not exist past the end.
        if (!more() || args_[pos_].starts_with("--"))
            fail("option " + std::string(item.name) + " needs a value");
        return args_[pos_++];
    }

    void noValue(const Item& item) {
        // An option without a value refuses one even when it is empty: both "--client=no" and
        // "--client=" fail.
        if (item.inlineValue) fail("option " + std::string(item.name) + " takes no value");
    }

    // Never returning is part of the contract: callers such as longintOption dereference an
    // optional right after the failing test, with no else branch.
    [[noreturn]] void fail(const std::string& message) const { throw UsageError(about_, message); }

private:
    Subcommand about_;
    std::span<const std::string_view> args_;
    // Index of the next unread argument. next() and valueOf() both advance it, so a value that was
    // taken is not seen again as an operand.
    size_t pos_ = 0;
    bool optionsEnded_ = false;
};

// Checks only that the text is a 32-bit number. Narrower ranges are left to the parsers, as for
// --iter and for the --days of acme renew.
int32_t longintOption(Scanner& scanner, const OptionInfo& option, std::string_view text) {
    const auto value = parseLongint(text);
    if (!value)
        scanner.fail("option " + std::string(option.name) + ": '" + std::string(text) +
                     "' is not a whole number from -2147483648 to 2147483647");
    return *value;
}

// The last parameter completes the message "needs ...". Both "--out=" and an empty argument arrive
// here as empty text, which would otherwise be stored as a name that was given.
std::string nonEmpty(Scanner& scanner, const OptionInfo& option, std::string_view text, const char* what) {
    if (text.empty()) scanner.fail("option " + std::string(option.name) + " needs " + what);
    return std::string(text);
}

// The options of one group, as a message lists them.
std::string groupList(std::span<const OptionInfo> table, int group) {
    std::string list;
    for (const OptionInfo& option : table) {
        if (option.group != group) continue;
        if (!list.empty()) list += ", ";
        list += option.name;
    }
    return list;
}

// Walks a subcommand's arguments against its option table: an operand goes to
// operand(), an option with its value (empty for one that takes none) to
// apply(). The table says which options may come again and which exclude
// each other, and which a run needs. False when --help was asked for.
template <class Operand, class Apply>
bool scanOptions(Scanner& scanner, Subcommand about, Operand operand, Apply apply) {
    const auto table = optionsOf(about);
    // One flag for each table row, in the table's order, so the same index serves both.
    std::vector<bool> given(table.size());
    std::vector<const OptionInfo*> groupsGiven;  // the option given of each group
    while (scanner.more()) {
        const auto next = scanner.next();
        // Nothing comes back only for a "--" with no argument after it, so no input is lost by
        // stopping.
        if (!next) break;
        const auto& item = *next;
        if (!item.isOption) {
            operand(item.name);
            continue;
        }
        // Handled before the table lookup, so help needs no row of its own. It ends the walk at
        // once: later arguments are not read and required options are not demanded, but a mistake
        // that stands before it has already thrown.
        if (item.name == "--help") {
            scanner.noValue(item);
            return false;
        }
        const auto found = std::find_if(table.begin(), table.end(), [&](const OptionInfo& o) { return o.name == item.name; });
        if (found == table.end()) scanner.fail("unknown option " + std::string(item.name));
        const size_t index = static_cast<size_t>(found - table.begin());
        // The second appearance fails even when it repeats the same value, unless the table marks
        // the option as repeatable.
        if (given[index] && !found->repeatable)
            scanner.fail("option " + std::string(found->name) + " is given more than once");
        // Group 0 means no group. The test of given[index] keeps a repeatable option from clashing
        // with itself: its first appearance already put its group into groupsGiven.
        if (found->group != 0 && !given[index]) {
            for (const OptionInfo* other : groupsGiven)
                if (other->group == found->group) scanner.fail("give only one of " + groupList(table, found->group));
            groupsGiven.push_back(&*found);
        }
        // Set only after the two checks above, which need to know whether the option had appeared
        // before this time.
        given[index] = true;
        // An empty value text in the table marks an option that takes none. Otherwise that text is
        // the placeholder shown in the message for a missing required option.
        if (found->value.empty()) {
            scanner.noValue(item);
            apply(*found, std::string_view{});
        } else {
            apply(*found, scanner.valueOf(item));
        }
    }
    // Runs after the whole walk, so a required option may stand anywhere among the arguments.
    for (size_t index = 0; index < table.size(); ++index)
        if (table[index].required && !given[index])
            scanner.fail("no " + std::string(table[index].name) + " " + std::string(table[index].value) + " given");
    return true;
}

// A number is not compared with the digest table here, so one outside the table also ends up in
// the parsed arguments.
int32_t digestOption(Scanner& scanner, std::string_view text) {
    const auto code = parseDigest(text);
    if (!code)
        scanner.fail("option --digest: '" + std::string(text) + "' is neither a number nor one of " + digestNames());
    return *code;
}

// Cuts at the first "=", so "O=a=b" gives the name "O" and the value "a=b". The value may be
// empty, but the "=" must be there.
std::pair<std::string, std::string> subjectOption(Scanner& scanner, std::string_view text) {
    const auto eq = text.find('=');
    if (eq == std::string_view::npos) scanner.fail("option --subject: '" + std::string(text) + "' is not NAME=VALUE");
    if (!pwhost::isValidUtf8(text)) scanner.fail("option --subject: the text is not valid UTF-8");
    const std::string_view name = text.substr(0, eq);
    // dottedNameFault also returns nothing for a name that does not start with a digit, so "CN"
    // passes here without being looked up, while "2.5." is refused.
    if (const auto fault = dottedNameFault(name))
        scanner.fail("option --subject: '" + std::string(name) + "' is not a dotted number: " + *fault);
    return {std::string(name), std::string(text.substr(eq + 1))};
}

// A server's or client's certificate's common name is one of its names, as
// the certificate stores it: the first host name a common name can hold (64
// characters at most, in ASCII: one outside it is stored as its A-label),
// else the first address; with neither, none at all (the names then stand
// alone, marked critical). Without names, localhost.
std::optional<std::string> defaultCommonName(const std::vector<std::string>& altNames) {
    if (altNames.empty()) return "localhost";
    constexpr size_t kMaxCommonName = 64;
    // Counts bytes, which equal characters once the ASCII test holds. The cast matters where char
    // is signed: a byte of 0x80 or more would be negative there and pass as smaller than 0x80.
    const auto fits = [](std::string_view name) {
        return name.size() <= kMaxCommonName &&
               std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    };
    for (const std::string& name : altNames)
        if (name.starts_with("DNS:") && name.size() > 4 && fits(std::string_view(name).substr(4))) return name.substr(4);
    // Reached only when no host name fits. The 3 is the length of "IP:".
    for (const std::string& name : altNames)
        if (name.starts_with("IP:") && name.size() > 3) return name.substr(3);
    return std::nullopt;
}

// An RSA text longer than "rsa" itself is refused, because the size is given by --bits: "rsa:2048"
// fails here even if keyKindFromText reads it.
KeyChoice keyChoice(Scanner& scanner, std::string_view text) {
    const auto kind = pwfacts::keyKindFromText(text);
    if (!kind || (kind->algorithm == pwfacts::KeyAlgorithm::Rsa && text.size() > 3))
        scanner.fail("option --key: '" + std::string(text) + "' is none of rsa, p256 (ec), p384");
    switch (kind->algorithm) {
        case pwfacts::KeyAlgorithm::P256: return KeyChoice::P256;
        case pwfacts::KeyAlgorithm::P384: return KeyChoice::P384;
        // Leaves the switch for the return below it, so the function returns a value on every
        // path.
        case pwfacts::KeyAlgorithm::Rsa: break;
    }
    return KeyChoice::Rsa;
}

// The password options, as every subcommand with a container takes them;
// false for any other option.
bool passwordOption(Scanner& scanner, const OptionInfo& option, std::string_view text, PasswordChoice& result) {
    // Each case replaces the whole choice, so source and name stay matched; the stdin case also
    // empties the name.
    switch (option.id) {
        case OptionId::PasswordFile:
            result = {PasswordSource::File, nonEmpty(scanner, option, text, "a file name")};
            return true;
        case OptionId::PasswordEnv:
            result = {PasswordSource::Environment, nonEmpty(scanner, option, text, "a variable name")};
            return true;
        case OptionId::PasswordStdin: result = {PasswordSource::Stdin, {}}; return true;
        default: return false;
    }
}

// What --key and --bits, --pkcs12 and the password options need of each other.
template <class Args>
void checkKeyAndContainer(Scanner& scanner, const Args& result, bool bitsGiven, bool outGiven) {
    // Tests whether --bits was typed, which result.bits alone cannot show, since it holds a number
    // either way.
    if (bitsGiven && result.key != KeyChoice::Rsa)
        scanner.fail("option --bits is the size of an RSA key: an ECDSA key's size is its curve's");
    if (result.pkcs12 && !outGiven) scanner.fail("option --pkcs12 writes a file into the --out directory: give --out DIR");
    // No password option ever stores Default, so any other source means that one of them was
    // given.
    if (result.password.source != PasswordSource::Default && !result.pkcs12)
        scanner.fail("the password options give the --pkcs12 container's password: give --pkcs12");
}

}  // namespace

// The size enters the text for RSA only: Rsa with 3072 gives "rsa:3072", while P256 gives "p256"
// whatever bits holds.
std::string keyKindText(KeyChoice key, int32_t bits) {
    switch (key) {
        case KeyChoice::P256: return "p256";
        case KeyChoice::P384: return "p384";
        case KeyChoice::Rsa: break;
    }
    return "rsa:" + std::to_string(bits);
}

// The key, its signature, its validity and the subject, as both
// certificate-making subcommands take them; false for any other option.
template <class Args>
bool keyOption(Scanner& scanner, const OptionInfo& option, std::string_view text, Args& result) {
    // True tells the caller's callback that the option is dealt with, so it returns before its own
    // switch, whose default case would refuse the option.
    switch (option.id) {
        case OptionId::Digest: result.digest = digestOption(scanner, text); return true;
        case OptionId::Bits: result.bits = longintOption(scanner, option, text); return true;
        case OptionId::Key: result.key = keyChoice(scanner, text); return true;
        case OptionId::Days: result.days = longintOption(scanner, option, text); return true;
        // Appends, so several subject parts keep the order in which they were typed.
        case OptionId::Subject: result.subject.push_back(subjectOption(scanner, text)); return true;
        default: return false;
    }
}

std::optional<CommandArgs> parseMakeCertificate(std::span<const std::string_view> args) {
    constexpr Subcommand self = Subcommand::MakeCertificate;
    Scanner scanner(self, args);
    MakeCertificateArgs result;
    bool bitsGiven = false;
    const bool run = scanOptions(
        scanner, self, [&](std::string_view operand) { scanner.fail("unexpected argument '" + std::string(operand) + "'"); },
        [&](const OptionInfo& option, std::string_view text) {
            // Noted before the helpers run, because keyOption takes --bits and the callback then
            // returns.
            bitsGiven = bitsGiven || option.id == OptionId::Bits;
            if (keyOption(scanner, option, text, result) || passwordOption(scanner, option, text, result.password))
                return;
            switch (option.id) {
                case OptionId::San:
                    if (!pwhost::isValidUtf8(text)) scanner.fail("option --san: the text is not valid UTF-8");
                    result.altNames.push_back(altNameFromInput(self, text));
                    break;
                case OptionId::Out: result.outDir = nonEmpty(scanner, option, text, "a directory"); break;
                case OptionId::Issuer: result.issuerDir = nonEmpty(scanner, option, text, "a directory"); break;
                case OptionId::Csr: result.csrFile = nonEmpty(scanner, option, text, "a file name"); break;
                case OptionId::Client: result.client = true; break;
                case OptionId::Pkcs12: result.pkcs12 = true; break;
                case OptionId::Authority: result.fromHome = true; break;
                case OptionId::Home: result.homeDir = nonEmpty(scanner, option, text, "a directory"); break;
                // A name missing from the table has already failed in scanOptions. This case
                // catches an option that the table lists for this subcommand but that neither the
                // helpers nor this switch handle, so a new table row needs a case here as well.
                default: scanner.fail("unknown option " + std::string(option.name));
            }
        });
    // With --help the result may be half filled, so it is dropped before the checks below could
    // complain about it.
    if (!run) return std::nullopt;
    checkKeyAndContainer(scanner, result, bitsGiven, result.outDir.has_value());
    if (result.homeDir && !result.fromHome)
        scanner.fail("option --home names the home of the authority that --authority issues from: give --authority");
    // Either source of an authority counts the same from here on: a directory from --issuer, or
    // the home that --authority selects.
    const bool issued = result.issuerDir || result.fromHome;
    // This branch has to return before the checks that follow. They demand --san names for an
    // issued certificate, while a request must come without them, so every use of --csr would fail
    // there.
    if (result.csrFile) {
        // The request brings its own key and names.
        if (!issued)
            scanner.fail("option --csr is issued from an authority: give it with --authority or --issuer DIR");
        if (!result.altNames.empty()) scanner.fail("option --csr takes the request's names: leave out --san");
        if (!result.subject.empty()) scanner.fail("option --csr takes the request's subject: leave out --subject");
        if (bitsGiven || result.key != KeyChoice::Rsa)
            scanner.fail("option --csr keeps the request's own key: leave out --key and --bits");
        if (result.pkcs12)
            scanner.fail("option --pkcs12 needs the private key, which --csr leaves with the request's owner");
        return result;
    }
    if (issued && result.altNames.empty())
        scanner.fail(std::string("option ") + (result.fromHome ? "--authority" : "--issuer") +
                     " issues server and client certificates: give their names with --san");
    // Past the check above, empty names also mean that no authority was chosen, so this and the
    // next check concern only a certificate made without both.
    if (result.altNames.empty() && result.key != KeyChoice::Rsa)
        scanner.fail("option --key makes server and client certificates: give their names with --san");
    if (result.altNames.empty() && result.client)
        scanner.fail("option --client makes a client's certificate: give its names with --san");
    // The default applies only when no --subject was typed; a typed subject without a CN gets none
    // added. For the single name DNS:web.test the subject becomes CN with "web.test", and without
    // names it becomes CN with "localhost".
    if (result.subject.empty())
        if (auto name = defaultCommonName(result.altNames)) result.subject.emplace_back("CN", std::move(*name));
    return result;
}

std::optional<CommandArgs> parseMakeAuthority(std::span<const std::string_view> args) {
    constexpr Subcommand self = Subcommand::MakeAuthority;
    Scanner scanner(self, args);
    MakeAuthorityArgs result;
    bool bitsGiven = false;
    const bool run = scanOptions(
        scanner, self, [&](std::string_view operand) { scanner.fail("unexpected argument '" + std::string(operand) + "'"); },
        [&](const OptionInfo& option, std::string_view text) {
            bitsGiven = bitsGiven || option.id == OptionId::Bits;
            if (keyOption(scanner, option, text, result) || passwordOption(scanner, option, text, result.password))
                return;
            switch (option.id) {
                case OptionId::Out: result.outDir = nonEmpty(scanner, option, text, "a directory"); break;
                case OptionId::Pkcs12: result.pkcs12 = true; break;
                case OptionId::Home: result.homeDir = nonEmpty(scanner, option, text, "a directory"); break;
                default: scanner.fail("unknown option " + std::string(option.name));
            }
        });
    if (!run) return std::nullopt;
    // The constant true stands for outGiven, so here --pkcs12 is accepted without --out. The rules
    // on --bits and on the password options apply unchanged.
    checkKeyAndContainer(scanner, result, bitsGiven, true);
    return result;
}

std::optional<CommandArgs> parseAuthority(std::span<const std::string_view> args) {
    constexpr Subcommand self = Subcommand::Authority;
    Scanner scanner(self, args);
    AuthorityArgs result;
    const bool run = scanOptions(
        scanner, self, [&](std::string_view operand) { scanner.fail("unexpected argument '" + std::string(operand) + "'"); },
        [&](const OptionInfo& option, std::string_view text) {
            // Home is the one option handled, so another row in this subcommand's table would fail
            // here until it gets its own branch.
            if (option.id != OptionId::Home) scanner.fail("unknown option " + std::string(option.name));
            result.homeDir = nonEmpty(scanner, option, text, "a directory");
        });
    if (!run) return std::nullopt;
    return result;
}

std::optional<CommandArgs> parseTrust(std::span<const std::string_view> args) {
    constexpr Subcommand self = Subcommand::Trust;
    Scanner scanner(self, args);
    TrustArgs result;
    // Kept as text and judged after the walk, so a wrong action followed by --help still shows the
    // help.
    std::optional<std::string> action;
    const bool run = scanOptions(
        scanner, self,
        [&](std::string_view operand) {
            // A second operand fails during the walk, even if it repeats the first.
            if (action) scanner.fail("unexpected argument '" + std::string(operand) + "'");
            action = std::string(operand);
        },
        [&](const OptionInfo& option, std::string_view text) {
            switch (option.id) {
                case OptionId::Issuer: result.issuerDir = nonEmpty(scanner, option, text, "a directory"); break;
                case OptionId::Home: result.homeDir = nonEmpty(scanner, option, text, "a directory"); break;
                case OptionId::DryRun: result.dryRun = true; break;
                default: scanner.fail("unknown option " + std::string(option.name));
            }
        });
    if (!run) return std::nullopt;
    if (!action) scanner.fail("no action given: install, uninstall or status");
    if (*action == "install") result.action = TrustAction::Install;
    else if (*action == "uninstall") result.action = TrustAction::Uninstall;
    else if (*action == "status") result.action = TrustAction::Status;
    else scanner.fail("unknown action '" + *action + "': install, uninstall or status");
    // Can be checked only now, since --dry-run may stand before or after the action.
    if (result.dryRun && result.action == TrustAction::Status)
        scanner.fail("option --dry-run goes with install and uninstall; status changes nothing");
    return result;
}

std::optional<CommandArgs> parseP12ToPem(std::span<const std::string_view> args) {
    constexpr Subcommand self = Subcommand::P12ToPem;
    Scanner scanner(self, args);
    P12ToPemArgs result;
    // Records that an operand was seen, for the refusal of a second one and for the check after
    // the walk.
    bool haveFile = false;
    const bool run = scanOptions(
        scanner, self,
        [&](std::string_view operand) {
            if (haveFile) scanner.fail("unexpected argument '" + std::string(operand) + "'");
            // Without this test an empty argument would count as the FILE and pass the later check
            // for a missing one.
            if (operand.empty()) scanner.fail("the FILE name is empty");
            result.file = std::string(operand);
            haveFile = true;
        },
        [&](const OptionInfo& option, std::string_view text) {
            if (passwordOption(scanner, option, text, result.password)) return;
            switch (option.id) {
                case OptionId::Out: result.outDir = nonEmpty(scanner, option, text, "a directory"); break;
                default: scanner.fail("unknown option " + std::string(option.name));
            }
        });
    if (!run) return std::nullopt;
    if (!haveFile) scanner.fail("no FILE given");
    return result;
}

// Returns nothing for any text it cannot use and leaves the message to the caller. The address
// part is only cut out here, not checked to be an address.
std::optional<HttpListen> parseHttpListen(std::string_view text) {
    HttpListen listen;
    // Without a colon the whole text is the port, and listen.address keeps its initial value.
    std::string_view port = text;
    // Splits at the last colon, because an IPv6 address has colons of its own: "[::1]:8080" gives
    // the address "::1", with its brackets removed, and the port 8080.
    if (const size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        std::string_view address = text.substr(0, colon);
        if (address.starts_with('[') && address.ends_with(']')) address = address.substr(1, address.size() - 2);
        // Refuses ":8080" and "[]:8080": once a colon is written, an address has to stand before
        // it.
        if (address.empty()) return std::nullopt;
        listen.address = std::string(address);
        port = text.substr(colon + 1);
    }
    const auto number = parseLongint(port);
    // parseLongint accepts a sign, so "+80" has to be refused separately. The range test comes
    // before the cast to 16 bits, which would otherwise turn 65616 into 80.
    if (!number || *number < 1 || *number > 65535 || port.starts_with('+') || port.starts_with('-')) return std::nullopt;
    listen.port = static_cast<uint16_t>(*number);
    return listen;
}

std::optional<CommandArgs> parseAcmeIssue(std::span<const std::string_view> args) {
    constexpr Subcommand self = Subcommand::AcmeIssue;
    Scanner scanner(self, args);
    AcmeIssueArgs result;
    // A reference into result, so what the callback stores through it is part of what the function
    // returns.
    AcmeOrderArgs& order = result.order;
    const bool run = scanOptions(
        scanner, self, [&](std::string_view operand) { scanner.fail("unexpected argument '" + std::string(operand) + "'"); },
        [&](const OptionInfo& option, std::string_view text) {
            switch (option.id) {
                case OptionId::Directory:
                    if (!text.starts_with("https://"))
                        scanner.fail("option --directory: '" + std::string(text) +
                                     "' is no https URL; ACME servers are reached over TLS only");
                    order.directory = std::string(text);
                    break;
                case OptionId::Domain:
                    if (text.empty() || !pwhost::isValidUtf8(text))
                        scanner.fail("option --domain needs a name in UTF-8");
                    order.domains.emplace_back(text);
                    break;
                case OptionId::Email: order.email = nonEmpty(scanner, option, text, "an address"); break;
                case OptionId::Account: order.accountDir = nonEmpty(scanner, option, text, "a directory"); break;
                case OptionId::HttpPort:
                    // parseHttpListen's empty answer is stored first and then refused, so httpPort
                    // is never left empty by a --http-port that was accepted.
                    order.httpPort = parseHttpListen(text);
                    if (!order.httpPort)
                        scanner.fail("option --http-port: '" + std::string(text) + "' is no port 1 to 65535 (or ADDRESS:PORT)");
                    break;
                case OptionId::Webroot: order.webroot = nonEmpty(scanner, option, text, "a directory"); break;
                case OptionId::CaBundle: order.caBundle = nonEmpty(scanner, option, text, "a file"); break;
                case OptionId::Key:
                    // Compares the exact text and does not go through keyChoice, so "ec" and
                    // "p384", which --key takes elsewhere, are refused here.
                    if (text != "rsa" && text != "p256") scanner.fail("option --key: '" + std::string(text) + "' is neither rsa nor p256");
                    order.keyKind = std::string(text);
                    break;
                case OptionId::Out: result.outDir = nonEmpty(scanner, option, text, "a directory"); break;
                default: scanner.fail("unknown option " + std::string(option.name));
            }
        });
    if (!run) return std::nullopt;
    if (order.domains.empty()) scanner.fail("no --domain NAME given");
    // Only the absence of both is refused here. Whether the two may be combined is up to the
    // groups in the option table, which scanOptions enforces.
    if (!order.httpPort && !order.webroot) scanner.fail("give --http-port or --webroot: how the http-01 challenges are answered");
    return result;
}

std::optional<CommandArgs> parseAcmeRenew(std::span<const std::string_view> args) {
    constexpr Subcommand self = Subcommand::AcmeRenew;
    Scanner scanner(self, args);
    AcmeRenewArgs result;
    const bool run = scanOptions(
        scanner, self, [&](std::string_view operand) { scanner.fail("unexpected argument '" + std::string(operand) + "'"); },
        [&](const OptionInfo& option, std::string_view text) {
            switch (option.id) {
                case OptionId::Days:
                    result.days = longintOption(scanner, option, text);
                    // longintOption lets negative numbers through, as "--days -10" needs for other
                    // subcommands, so the sign is tested here. Zero is accepted.
                    if (result.days < 0) scanner.fail("option --days: a number of days is not negative");
                    break;
                case OptionId::Out: result.outDir = nonEmpty(scanner, option, text, "a directory"); break;
                default: scanner.fail("unknown option " + std::string(option.name));
            }
        });
    if (!run) return std::nullopt;
    return result;
}

std::optional<CommandArgs> parsePemToP12(std::span<const std::string_view> args) {
    constexpr Subcommand self = Subcommand::PemToP12;
    Scanner scanner(self, args);
    PemToP12Args result;
    std::vector<std::string> operands;
    const bool run = scanOptions(
        scanner, self,
        [&](std::string_view operand) {
            // Position gives the meaning: the first operand is the certificate, the second the
            // key, and a third is refused.
            if (operands.size() == 2) scanner.fail("unexpected argument '" + std::string(operand) + "'");
            // The number of operands stored so far tells which of the two names is the empty one.
            if (operand.empty()) scanner.fail(operands.empty() ? "the CERTIFICATE name is empty" : "the KEY name is empty");
            operands.emplace_back(operand);
        },
        [&](const OptionInfo& option, std::string_view text) {
            if (passwordOption(scanner, option, text, result.password)) return;
            switch (option.id) {
                case OptionId::Chain: result.chainFile = nonEmpty(scanner, option, text, "a file name"); break;
                case OptionId::Legacy: result.legacy = true; break;
                case OptionId::Iter: {
                    result.iterations = longintOption(scanner, option, text);
                    // Both limits are allowed values themselves.
                    if (result.iterations < pwfacts::kMinContainerIterations ||
                        result.iterations > pwfacts::kMaxContainerIterations)
                        scanner.fail("option --iter: " + std::string(text) + " is not from " +
                                     std::to_string(pwfacts::kMinContainerIterations) + " to " +
                                     std::to_string(pwfacts::kMaxContainerIterations));
                    break;
                }
                case OptionId::Name:
                    if (!pwhost::isValidUtf8(text)) scanner.fail("option --name: the text is not valid UTF-8");
                    result.name = std::string(text);
                    break;
                case OptionId::Out: {
                    result.outFile = nonEmpty(scanner, option, text, "a file name");
                    // A lower-case copy serves only the test of the ending: "Store.PFX" is
                    // accepted and outFile keeps the case as typed.
                    std::string lower = result.outFile;
                    std::transform(lower.begin(), lower.end(), lower.begin(),
                                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                    if (!lower.ends_with(".p12") && !lower.ends_with(".pfx"))
                        scanner.fail("option --out: a container's file name ends in .p12 or .pfx");
                    break;
                }
                default: scanner.fail("unknown option " + std::string(option.name));
            }
        });
    if (!run) return std::nullopt;
    // Must come before the two reads below, which index operands without a test of their own.
    if (operands.size() < 2) scanner.fail(operands.empty() ? "no CERTIFICATE and KEY given" : "no KEY given");
    result.certificateFile = operands[0];
    result.keyFile = operands[1];
    return result;
}

// std::from_chars accepts a leading minus but no plus, so one plus is removed first: "+30" gives
// 30, while "++30" and "+" give nothing. Leading spaces are refused as well.
std::optional<int32_t> parseLongint(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.starts_with('+')) return std::nullopt;
    int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Both tests are needed. "12x" converts to 12 without an error but stops before the end, while
    // "2147483648" is read to its end and reports a value out of range.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The text is lowered before the comparison, so the names in kDigests have to be in lower case to
// match.
std::optional<int32_t> parseDigest(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // A name's position in kDigests is its code, so reordering that table changes the number each
    // name stands for.
    for (size_t code = 0; code < kDigests.size(); ++code)
        if (lower == kDigests[code].name) return static_cast<int32_t>(code);
    return parseLongint(text);
}

// Nothing means either a well-formed dotted number or a name that is not taken as one. Any other
// result is the reason, worded to follow the caller's colon.
std::optional<std::string> dottedNameFault(std::string_view name) {
    // Only a name that starts with a digit is taken as a dotted number.
    if (name.empty() || name[0] < '0' || name[0] > '9') return std::nullopt;
    size_t count = 0;
    uint64_t first = 0;
    // Has no end condition: each round reads one number, and the loop ends at a fault or at the
    // break after the last number.
    for (size_t pos = 0;;) {
        const size_t dot = std::min(name.find('.', pos), name.size());
        const std::string_view arc = name.substr(pos, dot - pos);
        if (arc.empty()) return "an empty number between dots";
        if (arc.find_first_not_of("0123456789") != std::string_view::npos) return "only digits and dots";
        // A single "0" is a valid number; "05" is not.
        if (arc.size() > 1 && arc[0] == '0') return "a number with a leading zero";
        uint64_t value = 0;
        const auto [end, ec] = std::from_chars(arc.data(), arc.data() + arc.size(), value);
        // Only digits are left at this point, so what can fail is the size: 18446744073709551616
        // is one too large.
        if (ec != std::errc() || end != arc.data() + arc.size()) return "a number larger than 64 bits";
        if (count == 0 && value > 2) return "the first number is 0, 1 or 2";
        // The limit depends on the first number: "1.40" is refused, while "2.40" passes.
        if (count == 1 && first < 2 && value > 39) return "after 0 or 1 the second number is at most 39";
        // Kept for the check of the second number in the next round.
        if (count == 0) first = value;
        ++count;
        if (dot == name.size()) break;
        // After a trailing dot pos equals the size, so the next round finds an empty number and
        // reports it: "1.2." fails this way.
        pos = dot + 1;
    }
    // A lone "2" passes every test in the loop and is caught here.
    if (count < 2) return "at least two numbers";
    return std::nullopt;
}

// Expects the arguments without the program's own name, since args[0] is read as the command.
Request parseArguments(std::span<const std::string_view> args) {
    if (args.empty()) throw UsageError(Subcommand::None, "no command given");
    const std::string_view first = args[0];
    const auto rest = args.subspan(1);
    // Help as the first word. A --help that follows a subcommand is found by scanOptions instead.
    if (first == "--help" || first == "-h" || first == "help") {
        if (first == "help" && !rest.empty()) {
            // Joins the two words of a family's command, so "help acme issue" looks up "acme
            // issue". Any other command is looked up by its first word alone.
            const std::string name = rest[0] == "acme" && rest.size() > 1 ? "acme " + std::string(rest[1]) : std::string(rest[0]);
            if (const SubcommandInfo* command = findSubcommand(name)) return HelpRequest{command->id};
            throw UsageError(Subcommand::None, "unknown command '" + std::string(rest[0]) + "'");
        }
        // Without a subcommand this is the general help; words after --help or -h are ignored.
        return HelpRequest{};
    }
    if (first == "--version") return VersionRequest{};
    // Two words name a subcommand of a family ("acme issue").
    if (first == "acme") {
        if (rest.empty()) throw UsageError(Subcommand::None, "acme needs a command: issue or renew");
        if (const SubcommandInfo* command = findSubcommand("acme " + std::string(rest[0]))) {
            // Two words are used up by now, so the parser gets what follows "issue" or "renew".
            // Its empty result becomes the help of that same subcommand.
            auto args = command->parse(rest.subspan(1));
            if (!args) return HelpRequest{command->id};
            return CommandRequest{command->id, std::move(*args)};
        }
        throw UsageError(Subcommand::None, "unknown command 'acme " + std::string(rest[0]) + "'");
    }
    if (const SubcommandInfo* command = findSubcommand(first)) {
        // Only the first word is used up here, so the parser gets everything after it.
        auto args = command->parse(rest);
        if (!args) return HelpRequest{command->id};
        return CommandRequest{command->id, std::move(*args)};
    }
    // The leading dash changes only the wording, since both lines throw.
    if (first.starts_with('-')) throw UsageError(Subcommand::None, "unknown option " + std::string(first));
    throw UsageError(Subcommand::None, "unknown command '" + std::string(first) + "'");
}

}  // namespace pwcli
