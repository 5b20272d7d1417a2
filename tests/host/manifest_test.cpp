// The command declaration the host reads from a bundle, in the host's form:
// each command's number from its place, its kinds from its syntax.
#include <gtest/gtest.h>

#include <clocale>
#include <iterator>
#include <string>

#include "loader/Manifest.h"

using namespace pwhost;

namespace {

TEST(HostManifest, NumbersComeFromTheOrderAndKindsFromTheSyntax) {
    Manifest m = Manifest::parse(R"j({
      "name": "pellwick", "id": 27041, "extra": [1, 2.5e3, null, true],
      "commands": [
        {"theme": "pellwick", "syntax": "P12_TO_PEM(&O;&T;&T;&T)", "threadSafe": true},
        {"theme": "", "syntax": "NONE"},
        {"syntax": "VERSION\u00e9:L"},
        {"syntax": "ALL(L;I;R;8;D;H;T;O;P;Z;&Y):T"}
      ]})j");
    EXPECT_EQ(m.name, "pellwick");
    EXPECT_EQ(m.id, 27041);
    ASSERT_EQ(m.commands.size(), 4u);
    const CommandDecl* p12 = m.find("P12_TO_PEM");
    ASSERT_NE(p12, nullptr);
    EXPECT_EQ(p12->number, 1);
    EXPECT_EQ(p12->theme, "pellwick");
    EXPECT_TRUE(p12->threadSafe);
    ASSERT_EQ(p12->params.size(), 4u);
    EXPECT_EQ(p12->params[0].kind, Kind::Blob);
    EXPECT_TRUE(p12->params[0].variable);
    EXPECT_EQ(p12->params[3].kind, Kind::Text);
    EXPECT_FALSE(p12->result);
    EXPECT_EQ(m.find(2)->name, "NONE");
    EXPECT_TRUE(m.find(2)->params.empty());
    const CommandDecl* v = m.find(3);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->name, "VERSION\xC3\xA9");
    EXPECT_EQ(v->result, Kind::Longint);
    const CommandDecl* all = m.find("ALL");
    ASSERT_NE(all, nullptr);
    const Kind kinds[] = {Kind::Longint, Kind::Integer, Kind::Real,    Kind::Real,    Kind::Date, Kind::Time,
                          Kind::Text,    Kind::Blob,    Kind::Picture, Kind::Pointer, Kind::Array};
    ASSERT_EQ(all->params.size(), std::size(kinds));
    for (size_t i = 0; i < std::size(kinds); ++i) EXPECT_EQ(all->params[i].kind, kinds[i]) << i;
    EXPECT_FALSE(all->params[0].variable);
    EXPECT_EQ(all->result, Kind::Text);
    EXPECT_EQ(m.find("NOPE"), nullptr);
    EXPECT_EQ(m.find(5), nullptr);
}

TEST(HostManifest, RefusesMalformedDeclarationsSayingWhy) {
    const std::string kDeep = std::string(100, '[') + std::string(100, ']');
    struct Case {
        const char* json;
        const char* says;
    } cases[] = {
        {"", "unexpected end"},
        {"[]", "not an object"},
        {R"j({"commands": {}})j", "\"commands\" is not an array"},
        {R"j({"id": "pellwick"})j", "\"id\" must be a whole number"},
        {R"j({"id": 1.5})j", "\"id\" must be a whole number"},
        {R"j({"commands": [{"theme": "t"}]})j", "command 1: missing \"syntax\""},
        {R"j({"commands": [{"syntax": 7}]})j", "\"syntax\" is not a string"},
        {R"j({"commands": [{"syntax": "(&L)"}]})j", "no command name"},
        {R"j({"commands": [{"syntax": "A(&L"}]})j", "has no \")\""},
        {R"j({"commands": [{"syntax": "A(&L;&F)"}]})j", "command 1 parameter 2: unknown kind letter \"F\""},
        {R"j({"commands": [{"syntax": "A(&LL)"}]})j", "\"&LL\" is not one kind letter"},
        {R"j({"commands": [{"syntax": "A(&L;)"}]})j", "parameter 2: \"\" is not one kind letter"},
        {R"j({"commands": [{"syntax": "A(&L):Q"}]})j", "command 1 result: unknown kind letter \"Q\""},
        {R"j({"commands": [{"syntax": "A(&L) x"}]})j", "has more after its parameters"},
        {R"j({"commands": [{"syntax": "A", "threadSafe": 1}]})j", "\"threadSafe\" is not true or false"},
        {R"j({"commands": [{"syntax": "A"}, {"syntax": "A(&L)"}]})j", "command 2: name A declared twice"},
        {R"j({"name": "a" "b"})j", "line 1, column 16: syntax error while parsing object"},
        {"{\"name\": \"a\nb\"}", "control character"},
        {R"j({"name": "pellwick"} x)j", "expected end of input"},
        {R"j({"id": 1e400})j", "number overflow"},
        {kDeep.c_str(), "nested deeper than 64 levels"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.json);
        try {
            Manifest::parse(c.json);
            ADD_FAILURE() << "accepted";
        } catch (const ManifestError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

// A JSON object holds one value per name: of members named twice the last
// counts, whatever the first one was, and members of no interest are passed
// over however deep they go.
TEST(HostManifest, TheLastMemberOfANameCounts) {
    Manifest m = Manifest::parse(R"j({
      "id": "not a number", "commands": [{"syntax": "OLD"}], "name": 7,
      "commands": [
        {"syntax": 1, "theme": [], "syntax": "A(&L)", "threadSafe": "yes", "threadSafe": true, "theme": "t",
         "more": {"syntax": "B", "commands": [{"syntax": "C"}]}},
        {"syntax": "D:T"}
      ],
      "id": 12, "name": "last"})j");
    EXPECT_EQ(m.name, "last");
    EXPECT_EQ(m.id, 12);
    ASSERT_EQ(m.commands.size(), 2u);
    EXPECT_EQ(m.commands[0].name, "A");
    EXPECT_TRUE(m.commands[0].threadSafe);
    EXPECT_EQ(m.commands[0].theme, "t");
    EXPECT_EQ(m.commands[1].name, "D");
    EXPECT_EQ(m.find("OLD"), nullptr);
    EXPECT_EQ(m.find("C"), nullptr);
    // A later member of another type than the first is judged by its own.
    EXPECT_THROW(Manifest::parse(R"j({"commands": [{"syntax": "A"}], "commands": {}})j"), ManifestError);
}

// The nesting limit where it lies: 64 levels open around a value or a
// member's name, and no more.
TEST(HostManifest, NestingStopsPast64Levels) {
    const auto nested = [](int levels, const std::string& inner) {
        return "{\"extra\": " + std::string(static_cast<size_t>(levels - 1), '[') + inner +
               std::string(static_cast<size_t>(levels - 1), ']') + "}";
    };
    EXPECT_NO_THROW(Manifest::parse(nested(64, "1")));
    EXPECT_NO_THROW(Manifest::parse(nested(64, "{}")));
    EXPECT_THROW(Manifest::parse(nested(65, "1")), ManifestError);
    EXPECT_THROW(Manifest::parse(nested(64, R"j({"a": 1})j")), ManifestError);
}

// A process whose locale writes numbers with a decimal comma reads the
// manifest's numbers as any other does.
TEST(HostManifest, NumbersReadTheSameInAnyLocale) {
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    const char* comma = nullptr;
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"})
        if (std::setlocale(LC_NUMERIC, name)) {
            comma = name;
            break;
        }
    if (!comma) GTEST_SKIP() << "no locale with a decimal comma on this machine";
    EXPECT_THROW(Manifest::parse(R"j({"id": 1.5})j"), ManifestError);
    EXPECT_EQ(Manifest::parse(R"j({"id": 2.0})j").id, 2);
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// The declaration shipped: the fifteen commands in their numbers' order (a
// command's place in the list is its number: a new one goes at the end),
// every parameter the caller's variable, with the kinds the commands take.
TEST(HostManifest, TheSourceTreeManifestDeclaresTheFifteenCommands) {
    Manifest m = Manifest::read(PELLWICK_SOURCE_DIR "/plugin/manifest.json");
    EXPECT_EQ(m.name, "pellwick");
    EXPECT_GT(m.id, 0);
    const struct {
        const char* name;
        const char* kinds;  // L longint, T text, O BLOB, Y array
    } expected[] = {
        {"P12_TO_PEM", "OTTT"},
        {"MAKE_CERTIFICATE", "LLLYYTTTT"},
        {"MAKE_SERVER_CERTIFICATE", "LLLYYYTTTT"},
        {"MAKE_AUTHORITY", "LLLYYTT"},
        {"ISSUE_SERVER_CERTIFICATE", "TTLLLYYYTTTT"},
        {"P12_TO_PEM_CHAIN", "OTTTT"},
        {"PEM_TO_P12", "TTTTTLLO"},
        {"MAKE_TLS_CERTIFICATE", "LTLYYYTTTTT"},
        {"MAKE_TLS_AUTHORITY", "LTLYYTT"},
        {"ISSUE_TLS_CERTIFICATE", "TTLTLYYYTTTTT"},
        {"ISSUE_REQUESTED_CERTIFICATE", "TTTLLTT"},
        {"ACME_KEY", "TT"},
        {"ACME_JWS", "TTTTTT"},
        {"ACME_KEY_AUTHORIZATION", "TTTT"},
        {"ACME_CSR", "YTTTT"},
    };
    EXPECT_EQ(m.commands.size(), std::size(expected));
    for (int32_t number = 1; number <= static_cast<int32_t>(std::size(expected)); ++number) {
        const auto& e = expected[number - 1];
        SCOPED_TRACE(e.name);
        const CommandDecl* c = m.find(number);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->name, e.name);
        EXPECT_TRUE(c->threadSafe);
        EXPECT_FALSE(c->result);
        std::string kinds;
        for (const ParamDecl& p : c->params) {
            EXPECT_TRUE(p.variable);
            for (char letter : std::string("LTOY"))
                if (kindOfLetter(letter) == p.kind) kinds += letter;
        }
        EXPECT_EQ(kinds, e.kinds);
    }
    EXPECT_THROW(Manifest::read(PELLWICK_SOURCE_DIR "/no/such/manifest.json"), ManifestError);
}

}  // namespace
