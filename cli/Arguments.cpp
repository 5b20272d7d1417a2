/*
 * Turns the command line into a Request: parseArguments picks the subcommand from the first
 * argument and hands the rest to that subcommand's parser. Each parser makes a Scanner and loops
 * over next(), which splits arguments into options and operands, then calls valueOf or noValue for
 * the option in hand. Errors leave as a UsageError carrying the subcommand, so the first bad
 * argument ends the parse. Values are checked for form here; no file, variable or password is
 * read.
 */
#include "Arguments.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

#include "Utf8.h"

namespace pwcli {
namespace {

// Walks one subcommand's arguments. An option's value is the text after "="
// or the next argument; the next argument is taken even when it starts with
// a single "-", so that "--days -10" gives -10, but not when it starts with
// "--", which is taken as a forgotten value followed by the next option.
class Scanner {
public:
    // Keeps a view of the arguments, not a copy: the array and its texts must outlive the scanner
    // and its Items. Results that go into a Request are copied into strings.
    Scanner(Subcommand about, std::span<const std::string_view> args) : about_(about), args_(args) {}

    bool more() const { return pos_ < args_.size(); }

    struct Item {
        bool isOption = false;
        std::string_view name;  // "--days" for an option, the text for an operand
        std::optional<std::string_view> inlineValue;
    };

    // Nothing for a "--" that ends the arguments.
    std::optional<Item> next() {
        // Needs more() to be true, as both parsing loops make sure, since the argument is taken
        // without a bounds check.
        std::string_view arg = args_[pos_++];
        if (!optionsEnded_ && arg == "--") {
            optionsEnded_ = true;
            if (!more()) return std::nullopt;
            arg = args_[pos_++];
        }
        // After "--" everything is an operand, so a FILE named "-x.p12" can be given as "--
        // -x.p12".
        if (optionsEnded_) return Item{false, arg, std::nullopt};
        // Mapped to the long name so that the parsers test for one spelling of help.
        if (arg == "-h") return Item{true, "--help", std::nullopt};
        if (arg.size() > 2 && arg.starts_with("--")) {
            // Splits at the first '=' only: "--subject=CN=localhost" gives the name "--subject"
            // and the value "CN=localhost". "--out=" gives an empty value, which differs from
            // having none.
            const auto eq = arg.find('=');
            if (eq == std::string_view::npos) return Item{true, arg, std::nullopt};
            return Item{true, arg.substr(0, eq), arg.substr(eq + 1)};
        }
        // A lone "-" is not an option here and comes out as an operand.
        if (arg.size() > 1 && arg.starts_with('-')) fail("unknown option " + std::string(arg));
        return Item{false, arg, std::nullopt};
    }

    // May consume the next argument, so it is called once for an item and before the next next().
    // The inline form has no "--" restriction: "--out=--dir" gives "--dir".
    std::string_view valueOf(const Item& item) {
        if (item.inlineValue) return *item.inlineValue;
        if (!more() || args_[pos_].starts_with("--"))
            fail("option " + std::string(item.name) + " needs a value");
        return args_[pos_++];
    }

    // Refuses "--help=x" or "--password-stdin=x", whose value would otherwise be dropped without a
    // word.
    void noValue(const Item& item) {
        if (item.inlineValue) fail("option " + std::string(item.name) + " takes no value");
    }

    [[noreturn]] void fail(const std::string& message) const { throw UsageError(about_, message); }

private:
    Subcommand about_;
    std::span<const std::string_view> args_;
    size_t pos_ = 0;
    bool optionsEnded_ = false;
};

// Checks only that the number fits 32 bits, so negative values and zero pass to the request.
int32_t longintOption(Scanner& scanner, const Scanner::Item& item) {
    const std::string_view text = scanner.valueOf(item);
    const auto value = parseLongint(text);
    if (!value)
        scanner.fail("option " + std::string(item.name) + ": '" + std::string(text) +
                     "' is not a whole number from -2147483648 to 2147483647");
    return *value;
}

std::string outDirOption(Scanner& scanner, const Scanner::Item& item) {
    const std::string_view dir = scanner.valueOf(item);
    // Reached by "--out=" or by an empty argument after --out, for example from an unset shell
    // variable in quotes.
    if (dir.empty()) scanner.fail("option --out needs a directory");
    return std::string(dir);
}

// --subject and --san add an entry each time and keep their order; for --digest, --bits, --days
// and --out the last one given wins.
Request parseMakeCertificate(std::span<const std::string_view> args) {
    Scanner scanner(Subcommand::MakeCertificate, args);
    MakeCertificateArgs result;
    while (scanner.more()) {
        const auto next = scanner.next();
        if (!next) break;
        const auto& item = *next;
        if (!item.isOption) scanner.fail("unexpected argument '" + std::string(item.name) + "'");
        if (item.name == "--help") {
            scanner.noValue(item);
            // Returns at once: arguments after --help are not looked at, while an error before it
            // has already been thrown.
            return HelpRequest{Subcommand::MakeCertificate};
        } else if (item.name == "--digest") {
            const std::string_view text = scanner.valueOf(item);
            const auto code = parseDigest(text);
            if (!code)
                scanner.fail("option --digest: '" + std::string(text) +
                             "' is neither a number nor one of md5 sha1 sha224 sha256 sha384 sha512 mdc2 ripemd160");
            result.digest = *code;
        } else if (item.name == "--bits") {
            result.bits = longintOption(scanner, item);
        } else if (item.name == "--days") {
            result.days = longintOption(scanner, item);
        } else if (item.name == "--subject") {
            const std::string_view pair = scanner.valueOf(item);
            // The first '=' ends the name, so "CN=a=b" has the name "CN" and the value "a=b".
            const auto eq = pair.find('=');
            if (eq == std::string_view::npos)
                scanner.fail("option --subject: '" + std::string(pair) + "' is not NAME=VALUE");
            if (!isValidUtf8(pair)) scanner.fail("option --subject: the text is not valid UTF-8");
            result.subject.emplace_back(std::string(pair.substr(0, eq)), std::string(pair.substr(eq + 1)));
        } else if (item.name == "--san") {
            // The plug-in judges the form; only text it can be given is checked here.
            const std::string_view name = scanner.valueOf(item);
            if (!isValidUtf8(name)) scanner.fail("option --san: the text is not valid UTF-8");
            result.altNames.emplace_back(name);
        } else if (item.name == "--out") {
            result.outDir = outDirOption(scanner, item);
        } else {
            scanner.fail("unknown option " + std::string(item.name));
        }
    }
    // The default holds only when no --subject was given; with "--subject O=Example" no CN is
    // added.
    if (result.subject.empty()) result.subject.emplace_back("CN", "localhost");
    return result;
}

Request parseP12ToPem(std::span<const std::string_view> args) {
    Scanner scanner(Subcommand::P12ToPem, args);
    P12ToPemArgs result;
    bool haveFile = false;
    // Default doubles as the mark for "not chosen yet", so any second password option is refused,
    // the same one repeated included. Only the place to find the password is recorded.
    auto setSource = [&](PasswordSource source, std::string argument) {
        if (result.passwordSource != PasswordSource::Default)
            scanner.fail("give only one of --password-file, --password-env, --password-stdin");
        result.passwordSource = source;
        result.passwordArgument = std::move(argument);
    };
    while (scanner.more()) {
        const auto next = scanner.next();
        if (!next) break;
        const auto& item = *next;
        if (!item.isOption) {
            if (haveFile) scanner.fail("unexpected argument '" + std::string(item.name) + "'");
            if (item.name.empty()) scanner.fail("the FILE name is empty");
            result.file = std::string(item.name);
            haveFile = true;
        } else if (item.name == "--help") {
            scanner.noValue(item);
            return HelpRequest{Subcommand::P12ToPem};
        } else if (item.name == "--password-file") {
            const std::string_view file = scanner.valueOf(item);
            if (file.empty()) scanner.fail("option --password-file needs a file name");
            setSource(PasswordSource::File, std::string(file));
        } else if (item.name == "--password-env") {
            const std::string_view var = scanner.valueOf(item);
            if (var.empty()) scanner.fail("option --password-env needs a variable name");
            setSource(PasswordSource::Environment, std::string(var));
        } else if (item.name == "--password-stdin") {
            scanner.noValue(item);
            setSource(PasswordSource::Stdin, {});
        } else if (item.name == "--out") {
            result.outDir = outDirOption(scanner, item);
        } else {
            scanner.fail("unknown option " + std::string(item.name));
        }
    }
    // Tested after the loop, since FILE may stand before, between or after the options.
    if (!haveFile) scanner.fail("no FILE given");
    return result;
}

}  // namespace

// The whole text must be the number: "12x" stops short of the end, " 12" is refused because
// from_chars skips no blanks, and 2147483648 reports a range error. from_chars reads '-' but not
// '+', hence the '+' taken off first.
std::optional<int32_t> parseLongint(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.starts_with('+')) return std::nullopt;
    int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<int32_t> parseDigest(std::string_view text) {
    // The position is the code returned (md5 0, sha256 3, ripemd160 7), so the order must stay and
    // a new name can only go at the end.
    static constexpr std::array<std::string_view, 8> kNames = {
        "md5", "sha1", "sha224", "sha256", "sha384", "sha512", "mdc2", "ripemd160"};
    std::string lower(text);
    // Names match in any case, so "SHA256" gives 3. The unsigned char parameter matters:
    // std::tolower is undefined for the negative values a plain char may hold.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (size_t code = 0; code < kNames.size(); ++code)
        if (lower == kNames[code]) return static_cast<int32_t>(code);
    // A number is returned as it is, even one that matches no name above.
    return parseLongint(text);
}

// Expects the arguments without the program's name: args[0] is already the command. The empty case
// must be refused before args[0] is read.
Request parseArguments(std::span<const std::string_view> args) {
    if (args.empty()) throw UsageError(Subcommand::None, "no command given");
    const std::string_view first = args[0];
    const auto rest = args.subspan(1);
    if (first == "--help" || first == "-h" || first == "help") {
        // Only the word "help" looks at a following command; after --help or -h the rest is
        // ignored.
        if (first == "help" && !rest.empty()) {
            if (rest[0] == "make-certificate") return HelpRequest{Subcommand::MakeCertificate};
            if (rest[0] == "p12-to-pem") return HelpRequest{Subcommand::P12ToPem};
            throw UsageError(Subcommand::None, "unknown command '" + std::string(rest[0]) + "'");
        }
        return HelpRequest{};
    }
    if (first == "--version") return VersionRequest{};
    if (first == "make-certificate") return parseMakeCertificate(rest);
    if (first == "p12-to-pem") return parseP12ToPem(rest);
    // Only the wording differs from the last case: a leading '-' is reported as an option,
    // anything else, an empty text included, as a command.
    if (first.starts_with('-')) throw UsageError(Subcommand::None, "unknown option " + std::string(first));
    throw UsageError(Subcommand::None, "unknown command '" + std::string(first) + "'");
}

}  // namespace pwcli
