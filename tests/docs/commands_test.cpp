// docs/commands.md held to the code: one section for each command the
// manifest declares, and the ranges and limits it gives the ones of facts/,
// so that a changed constant cannot leave the documentation behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <cctype>
#include <string>
#include <vector>

#include "CertificateLimits.h"
#include "NumberText.h"
#include "Pkcs12Costs.h"
#include "Pkcs12Limits.h"
#include "loader/Manifest.h"

namespace {

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::string& commandsDoc() {
    static const std::string text = readText(PELLWICK_SOURCE_DIR "/docs/commands.md");
    return text;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// The text of the section "## name", up to the next of its level; empty when
// there is none.
std::string section(const std::string& name) {
    const std::string& doc = commandsDoc();
    const std::string heading = "\n## " + name + "\n";
    const size_t at = doc.find(heading);
    if (at == std::string::npos) return {};
    const size_t end = doc.find("\n## ", at + heading.size());
    return doc.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

// The text with every run of white space one space: a phrase may break
// across lines.
std::string flat(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const bool space = c == ' ' || c == '\n';
        if (space && !out.empty() && out.back() == ' ') continue;
        out += space ? ' ' : c;
    }
    return out;
}

using pwfacts::groupedNumber;

// A number at at ("-24855", "300"), or "" where none starts there.
std::string numberAt(const std::string& text, size_t at) {
    size_t end = at + (at < text.size() && text[at] == '-' ? 1 : 0);
    const size_t digits = end;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    return end > digits ? text.substr(at, end - at) : "";
}

// Every range "N to M" that comes within a few words after "days" in a row
// or a sentence.
std::vector<std::string> daysRanges(const std::string& text) {
    std::vector<std::string> found;
    for (size_t at = text.find("days"); at != std::string::npos; at = text.find("days", at + 1)) {
        for (size_t p = at + 4; p < text.size() && p < at + 44 && text[p] != '|'; ++p) {
            const std::string from = numberAt(text, p);
            if (from.empty() || (p > 0 && std::isdigit(static_cast<unsigned char>(text[p - 1])))) continue;
            const std::string to = text.compare(p + from.size(), 4, " to ") == 0 ? numberAt(text, p + from.size() + 4) : "";
            if (!to.empty()) found.push_back(from + " to " + to);
            break;
        }
    }
    return found;
}

// The word before every "hour(s) before the call".
std::vector<std::string> wordsBefore(const std::string& text, const std::string& phrase) {
    std::vector<std::string> found;
    for (size_t at = text.find(phrase); at != std::string::npos; at = text.find(phrase, at + 1)) {
        size_t start = at;
        while (start > 0 && std::isalnum(static_cast<unsigned char>(text[start - 1]))) --start;
        found.push_back(text.substr(start, at - start));
    }
    return found;
}

// A heading in a command's name: capitals, digits and underscores.
bool commandName(const std::string& heading) {
    if (heading.size() < 2 || heading[0] < 'A' || heading[0] > 'Z') return false;
    for (const char c : heading)
        if (!(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9') && c != '_') return false;
    return true;
}

TEST(CommandsDoc, HasOneSectionForEachCommandOfTheManifest) {
    const pwhost::Manifest manifest = pwhost::Manifest::read(PELLWICK_SOURCE_DIR "/plugin/manifest.json");
    ASSERT_FALSE(manifest.commands.empty());
    std::vector<std::string> names;
    for (const pwhost::CommandDecl& command : manifest.commands) names.push_back(command.name);
    std::vector<std::string> headed;
    for (const std::string& line : linesOf(commandsDoc()))
        if (line.rfind("## ", 0) == 0) headed.push_back(line.substr(3));
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(std::count(headed.begin(), headed.end(), name), 1) << "sections named ## " << name;
    }
    // A heading in a command's name is a command's section.
    for (const std::string& heading : headed) {
        if (!commandName(heading)) continue;
        EXPECT_NE(std::find(names.begin(), names.end(), heading), names.end())
            << "## " << heading << " is no command of the manifest";
    }
}

TEST(CommandsDoc, GivesTheKeySizesAndTheValidityOfFacts) {
    const std::string keyBits =
        "RSA modulus size in bits, " + std::to_string(pwfacts::kMinKeyBits) + " to " + std::to_string(pwfacts::kMaxKeyBits);
    const std::string makeCertificate = flat(section("MAKE_CERTIFICATE"));
    EXPECT_NE(makeCertificate.find(keyBits), std::string::npos) << keyBits;
    const std::string refused =
        "below " + std::to_string(pwfacts::kMinKeyBits) + ", above " + std::to_string(pwfacts::kMaxKeyBits);
    EXPECT_NE(makeCertificate.find(refused), std::string::npos) << refused;
    // Every range of days the commands' sections give.
    const std::string days =
        std::to_string(-pwfacts::kMaxValidityDays) + " to " + std::to_string(pwfacts::kMaxValidityDays);
    const std::vector<std::string> ranges = daysRanges(flat(commandsDoc()));
    EXPECT_GE(ranges.size(), 4u);
    for (const std::string& range : ranges) EXPECT_EQ(range, days);
    // The early start, wherever a command's notBefore is given.
    ASSERT_EQ(pwfacts::kStartsEarlierSeconds % 3600, 0);
    const int64_t hours = pwfacts::kStartsEarlierSeconds / 3600;
    std::vector<std::string> starts = wordsBefore(flat(commandsDoc()), " hour before the call");
    for (std::string& word : wordsBefore(flat(commandsDoc()), " hours before the call")) starts.push_back(word);
    EXPECT_GE(starts.size(), 3u);
    for (const std::string& start : starts)
        EXPECT_TRUE(hours == 1 ? start == "one" || start == "an" : start == std::to_string(hours)) << start;
}

TEST(CommandsDoc, GivesTheIterationsOfPemToP12AsFactsHasThem) {
    const std::string section = flat(::section("PEM_TO_P12"));
    ASSERT_FALSE(section.empty());
    const std::string range = std::to_string(pwfacts::kMinContainerIterations) + " to " +
                              groupedNumber(pwfacts::kMaxContainerIterations) + "; 0 for the default, " +
                              std::to_string(pwfacts::kDefaultContainerIterations);
    EXPECT_NE(section.find(range), std::string::npos) << range;
}

TEST(CommandsDoc, GivesTheLimitsOfP12ToPemAsFactsHasThem) {
    const std::string table = section("P12_TO_PEM");
    ASSERT_FALSE(table.empty());
    const std::string limits = flat(table);
    // The work, in seconds with as many decimals as it takes.
    std::string seconds = std::to_string(pwfacts::kMaxPkcs12Work / 1'000'000'000);
    for (uint64_t rest = pwfacts::kMaxPkcs12Work % 1'000'000'000, digits = 0; rest != 0 && digits < 9; ++digits) {
        if (digits == 0) seconds += '.';
        seconds += static_cast<char>('0' + rest / 100'000'000);
        rest = rest % 100'000'000 * 10;
    }
    EXPECT_NE(limits.find("more than **" + seconds + " s**"), std::string::npos) << seconds << " s";
    const std::string salt = groupedNumber(pwfacts::kMaxPkcs12SaltLength);
    EXPECT_NE(limits.find("a salt is longer than " + salt + " bytes"), std::string::npos) << salt;
    EXPECT_NE(limits.find(salt + " is admitted, " + groupedNumber(pwfacts::kMaxPkcs12SaltLength + 1) + " is not"),
              std::string::npos);
    const std::string elements = "more than " + groupedNumber(pwfacts::kMaxPkcs12Elements) + " ASN.1 elements";
    EXPECT_NE(limits.find(elements), std::string::npos) << elements;
    const std::string scrypt = "scrypt counts " + std::to_string(pwfacts::kScryptUnitCost) + " ns per unit";
    EXPECT_NE(limits.find(scrypt), std::string::npos) << scrypt;

    // The cost table, row for row.
    std::vector<std::string> rows;
    bool inTable = false;
    for (const std::string& line : linesOf(table)) {
        if (line.find("| hash | PKCS#12 / PKCS#5 iteration | PBKDF2 (HMAC) iteration |") != std::string::npos) {
            inTable = true;
            continue;
        }
        if (!inTable) continue;
        if (line.find('|') == std::string::npos) break;
        if (line.find("---") == std::string::npos) rows.push_back(line.substr(line.find('|')));
    }
    std::vector<std::string> expected;
    for (const pwfacts::IterationCost& cost : pwfacts::kIterationCosts)
        expected.push_back("| " + std::string(cost.shown) + " | " + groupedNumber(cost.hash) + " ns | " +
                           groupedNumber(cost.hmac) + " ns |");
    expected.push_back("| any other hash | " + groupedNumber(pwfacts::kUnknownDigestCost.hash) + " ns | " +
                       groupedNumber(pwfacts::kUnknownDigestCost.hmac) + " ns |");
    EXPECT_EQ(rows, expected);
}

}  // namespace
