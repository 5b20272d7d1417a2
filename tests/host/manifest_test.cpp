// The command declaration the host reads from a bundle, and its errors.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "loader/Manifest.h"

using namespace pwhost;

namespace {

TEST(HostManifest, ReadsCommandsParametersAndResult) {
    Manifest m = Manifest::parse(R"({
      "name": "pellwick", "id": "pellwick", "version": "0.1.0", "extra": [1, 2.5e3, null, true],
      "commands": [
        {"name": "P12_TO_PEM", "number": 1, "params": [
          {"name": "p12", "kind": "blob", "direction": "in"},
          {"name": "password", "kind": "text"},
          {"name": "subject", "kind": "text_array", "direction": "inout"},
          {"name": "cert", "kind": "text", "direction": "out"}]},
        {"name": "VERSION\u00e9", "number": 7, "result": "longint"}
      ]})");
    EXPECT_EQ(m.name, "pellwick");
    EXPECT_EQ(m.version, "0.1.0");
    ASSERT_EQ(m.commands.size(), 2u);
    const CommandDecl* p12 = m.find("P12_TO_PEM");
    ASSERT_NE(p12, nullptr);
    EXPECT_EQ(p12->number, 1);
    ASSERT_EQ(p12->params.size(), 4u);
    EXPECT_EQ(p12->params[0].kind, Kind::Blob);
    EXPECT_EQ(p12->params[1].direction, Direction::In) << "in by default";
    EXPECT_EQ(p12->params[2].kind, Kind::TextArray);
    EXPECT_EQ(p12->params[2].direction, Direction::InOut);
    EXPECT_EQ(p12->params[3].direction, Direction::Out);
    EXPECT_FALSE(p12->result);
    const CommandDecl* v = m.find(7);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->name, "VERSION\xC3\xA9");
    EXPECT_EQ(v->result, Kind::Longint);
    EXPECT_EQ(m.find("NOPE"), nullptr);
}

TEST(HostManifest, RefusesMalformedDeclarationsSayingWhy) {
    const std::string kDeep = std::string(100, '[') + std::string(100, ']');
    struct Case {
        const char* json;
        const char* says;
    } cases[] = {
        {"", "unexpected end"},
        {"[]", "not an object"},
        {R"({"commands": {}})", "\"commands\" is not an array"},
        {R"({"commands": [{"number": 1}]})", "missing \"name\""},
        {R"({"commands": [{"name": "A", "number": 1.5}]})", "positive whole number"},
        {R"({"commands": [{"name": "A", "number": 0}]})", "positive whole number"},
        {R"({"commands": [{"name": "A", "number": 1, "params": [{"kind": "float"}]}]})", "unknown kind \"float\""},
        {R"({"commands": [{"name": "A", "number": 1, "params": [{"kind": "text", "direction": "up"}]}]})",
         "unknown direction"},
        {R"({"commands": [{"name": "A", "number": 1}, {"name": "A", "number": 2}]})", "declared twice"},
        {R"({"commands": [{"name": "A", "number": 1}, {"name": "B", "number": 1}]})", "declared twice"},
        {R"({"name": "a" "b"})", "line 1, column 16: syntax error while parsing object"},
        {"{\"name\": \"a\nb\"}", "control character"},
        {R"({"name": "pellwick"} x)", "expected end of input"},
        {R"({"commands": [{"name": "A", "number": 1e400}]})", "number overflow"},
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
    EXPECT_THROW(Manifest::parse(R"({"commands": [{"name": "A", "number": 1.5}]})"), ManifestError);
    EXPECT_EQ(Manifest::parse(R"({"commands": [{"name": "A", "number": 2.0}]})").commands.at(0).number, 2);
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(HostManifest, TheSourceTreeManifestParses) {
    Manifest m = Manifest::read(PELLWICK_SOURCE_DIR "/plugin/manifest.json");
    EXPECT_EQ(m.id, "pellwick");
    // 4D numbers a plug-in's commands by their place in the list: the list
    // is in number order, from 1, without a gap.
    for (size_t i = 0; i < m.commands.size(); ++i) EXPECT_EQ(m.commands[i].number, static_cast<int32_t>(i + 1));
    EXPECT_THROW(Manifest::read(PELLWICK_SOURCE_DIR "/no/such/manifest.json"), ManifestError);
}

}  // namespace
