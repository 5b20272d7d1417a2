/*
 * Turns JSON text into a tree of Json values by recursive descent. Json::parse runs a Parser over
 * the text; document() reads one value through parseValue, which calls itself for the contents of
 * arrays and objects, and then insists that only white space is left. The reading methods share
 * one position, pos_, which only moves forward. The first error throws a JsonError carrying the
 * place pos_ has reached, so a caller gets a whole tree or none.
 */
#include "Json.h"

#include <cstdlib>

#include "Strings.h"

namespace pwhost {

Json::Json() = default;
Json::~Json() = default;
Json::Json(const Json&) = default;
// Being noexcept lets the items and members vectors move their elements when they grow; otherwise
// they would copy whole subtrees.
Json::Json(Json&&) noexcept = default;
Json& Json::operator=(const Json&) = default;
Json& Json::operator=(Json&&) noexcept = default;

namespace {

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    Json document() {
        Json value = parseValue(0);
        skipSpace();
        if (pos_ != text_.size()) fail("unexpected text after the value");
        return value;
    }

private:
    // The outermost value has depth 0, so a number inside 64 nested arrays is at depth 64 and
    // still passes; one array more is refused. This bounds the recursion of parseValue and so its
    // use of the stack.
    static constexpr int kMaxDepth = 64;

    [[noreturn]] void fail(const std::string& what) const {
        size_t line = 1, column = 1;
        for (size_t i = 0; i < pos_ && i < text_.size(); ++i) {
            if (text_[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        throw JsonError("JSON line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + what);
    }

    void skipSpace() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' ||
                                       text_[pos_] == '\r'))
            ++pos_;
    }

    // White space is skipped even when c is not there, so after a false answer pos_ may have moved
    // up to the next token.
    bool consume(char c) {
        skipSpace();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    void expect(char c) {
        if (!consume(c)) fail(std::string("expected '") + c + "'");
    }

    // Skips no white space itself: parseValue has done so. Near the end of the text substr answers
    // a shorter piece, which then compares unequal.
    bool word(std::string_view w) {
        if (text_.substr(pos_, w.size()) != w) return false;
        pos_ += w.size();
        return true;
    }

    Json parseValue(int depth) {
        if (depth > kMaxDepth) fail("nested too deeply");
        skipSpace();
        if (pos_ >= text_.size()) fail("unexpected end");
        Json v;
        char c = text_[pos_];
        if (c == '{') {
            ++pos_;
            v.type = Json::Type::Object;
            // The empty object is settled here because the loop below demands a member each time
            // round. That is also why a comma before the closing brace fails, with "expected a
            // string".
            if (consume('}')) return v;
            do {
                skipSpace();
                std::string key = parseString();
                expect(':');
                // A repeated key is kept as a second member; member() then answers the first.
                v.members.emplace_back(std::move(key), parseValue(depth + 1));
            } while (consume(','));
            expect('}');
        } else if (c == '[') {
            ++pos_;
            v.type = Json::Type::Array;
            if (consume(']')) return v;
            do v.items.push_back(parseValue(depth + 1));
            while (consume(','));
            expect(']');
        } else if (c == '"') {
            v.type = Json::Type::String;
            v.string = parseString();
        } else if (word("true")) {
            v.type = Json::Type::Bool;
            v.boolean = true;
        } else if (word("false")) {
            v.type = Json::Type::Bool;
        } else if (word("null")) {
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            v.type = Json::Type::Number;
            v.number = parseNumber();
        } else {
            fail(std::string("unexpected '") + c + "'");
        }
        return v;
    }

    // Checks the form before converting: "-1.5e3" passes digits() three times, for 1, 5 and 3, and
    // gives -1500, while "-", "1." and "1e" fail for want of a digit.
    double parseNumber() {
        size_t start = pos_;
        if (text_[pos_] == '-') ++pos_;
        auto digits = [&] {
            size_t from = pos_;
            while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
            if (pos_ == from) fail("malformed number");
        };
        digits();
        if (pos_ < text_.size() && text_[pos_] == '.') {
            ++pos_;
            digits();
        }
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
            digits();
        }
        // The copy gives strtod the terminating null it needs; a string_view promises none.
        return std::strtod(std::string(text_.substr(start, pos_ - start)).c_str(), nullptr);
    }

    // Called with pos_ just past the u. Each digit shifts the value four bits up, so 00e9 becomes
    // 0xE, then 0xE9 (233). The length is checked first, so the loop needs no bounds check.
    unsigned hex4() {
        if (pos_ + 4 > text_.size()) fail("short \\u escape");
        unsigned value = 0;
        for (int k = 0; k < 4; ++k) {
            char h = text_[pos_++];
            value <<= 4;
            if (h >= '0' && h <= '9') value |= unsigned(h - '0');
            else if (h >= 'a' && h <= 'f') value |= unsigned(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') value |= unsigned(h - 'A' + 10);
            else fail("bad \\u escape");
        }
        return value;
    }

    std::string parseString() {
        if (pos_ >= text_.size() || text_[pos_] != '"') fail("expected a string");
        ++pos_;
        std::string out;
        std::u16string escaped;  // \u units, gathered so surrogate pairs join
        auto flush = [&] {
            out += utf8FromUtf16(escaped);
            escaped.clear();
        };
        while (true) {
            if (pos_ >= text_.size()) fail("unterminated string");
            char c = text_[pos_++];
            if (c == '"') break;
            // Without the cast, bytes of 0x80 and up would be negative where char is signed, and
            // UTF-8 text would be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20) fail("control character in string");
            if (c != '\\') {
                flush();
                out += c;
                continue;
            }
            if (pos_ >= text_.size()) fail("unterminated string");
            char e = text_[pos_++];
            if (e == 'u') {
                escaped += static_cast<char16_t>(hex4());
                continue;
            }
            flush();
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                default: fail(std::string("bad escape \\") + e);
            }
        }
        flush();
        return out;
    }

    std::string_view text_;
    size_t pos_ = 0;
};

}  // namespace

const Json* Json::member(std::string_view key) const {
    if (type != Type::Object) return nullptr;
    for (auto& [k, v] : members)
        if (k == key) return &v;
    return nullptr;
}

Json Json::parse(std::string_view text) { return Parser(text).document(); }

}  // namespace pwhost
