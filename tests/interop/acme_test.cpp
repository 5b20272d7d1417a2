// The ACME commands through the stand-in host as 4D code calls them, with a
// small HTTPS client of the test's own as 4D's HTTP commands: the whole
// order against a local pebble (-strict), the http-01 answers written as
// files under a web server's folder, to a certificate whose chain verifies
// against pebble's root. Account keys of both kinds (ES256, RS256).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixtures/AcmeServer.h"
#include "fixtures/HostTest.h"

namespace {

using fixtures::https;
using fixtures::HttpsAnswer;
using nlohmann::json;

class AcmeOrder : public pwtest::PluginTest, public ::testing::WithParamInterface<const char*> {
protected:
    std::string command1(const char* name, std::vector<std::string> in) {
        pwhost::Call call;
        for (const std::string& text : in) call.addText(text);
        const int out = call.addText("stale text from before the call");
        call.run(plugin(), name);
        return call.text(out);
    }

    // One signed request, as 4D code sends it: ACME_JWS, then a POST; the
    // next nonce taken from the answer.
    HttpsAnswer post(const std::string& url, const std::string& payload) {
        const std::string body = command1("ACME_JWS", {accountKey_, kid_, url, nonce_, payload});
        EXPECT_NE(body, "") << url;
        HttpsAnswer answer = https("POST", url, server_.caBundle(), body);
        nonce_ = answer.header("replay-nonce");
        EXPECT_GE(answer.status, 200) << answer.error;
        EXPECT_LT(answer.status, 300) << url << ": " << answer.body;
        return answer;
    }
    json postJson(const std::string& url, const std::string& payload) { return json::parse(post(url, payload).body); }

    // POST-as-GET until the status is none of the waiting ones.
    json poll(const std::string& url, std::vector<std::string> waiting) {
        for (int i = 0; i < 400; ++i) {
            const json resource = postJson(url, "");
            if (std::find(waiting.begin(), waiting.end(), resource.value("status", "")) == waiting.end()) return resource;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << url << " stays " << waiting.front();
        return {};
    }

    fixtures::AcmeServer server_;
    fixtures::TempDir dir_;
    std::string accountKey_, kid_, nonce_;
};

TEST_P(AcmeOrder, ObtainsACertificateWithTheCommandsAlone) {
    // The web server whose folder 4D code writes the key authorizations into.
    const std::filesystem::path webroot = dir_.path() / "www";
    std::filesystem::create_directories(webroot / ".well-known/acme-challenge");
    fixtures::Service web({"python3", "-m", "http.server", std::to_string(server_.httpPort()), "--bind", "127.0.0.1",
                           "--directory", webroot.string()},
                          {}, dir_.file("web.log"));
    for (int i = 0; i < 500 && !fixtures::acceptsConnections(server_.httpPort()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

    // Directory and the first nonce.
    const json directory = json::parse(https("GET", server_.directory(), server_.caBundle()).body);
    nonce_ = https("HEAD", directory["newNonce"], server_.caBundle()).header("replay-nonce");
    ASSERT_NE(nonce_, "");

    // The account: its key, the key itself in the header of newAccount, its URL after.
    accountKey_ = command1("ACME_KEY", {GetParam()});
    ASSERT_NE(accountKey_, "");
    const HttpsAnswer account = post(directory["newAccount"], R"({"termsOfServiceAgreed":true})");
    ASSERT_EQ(account.status, 201) << account.body;
    kid_ = account.header("location");
    ASSERT_NE(kid_, "");

    // The certificate's key and request, then the order for the same names.
    const std::vector<std::string> names = {"", "test.example", "www.test.example"};
    pwhost::Call csrCall;
    csrCall.addTextArray(names);
    csrCall.addText("p256");
    csrCall.addText("");
    csrCall.addText("stale");
    csrCall.addText("stale");
    csrCall.run(plugin(), "ACME_CSR");
    const std::string csr = csrCall.text(4);
    const std::string certificateKey = csrCall.text(5);
    ASSERT_NE(csr, "");
    ASSERT_NE(certificateKey, "");
    const HttpsAnswer created = post(directory["newOrder"], R"({"identifiers":[{"type":"dns","value":"test.example"},)"
                                                            R"({"type":"dns","value":"www.test.example"}]})");
    const std::string orderUrl = created.header("location");
    const json order = json::parse(created.body);

    // Each authorization: its http-01 challenge answered by a file, then polled.
    for (const std::string url : order["authorizations"]) {
        const json authorization = postJson(url, "");
        if (authorization["status"] == "valid") continue;
        for (const json& challenge : authorization["challenges"]) {
            if (challenge["type"] != "http-01") continue;
            pwhost::Call call;
            call.addText(accountKey_);
            call.addText(challenge["token"].get<std::string>());
            call.addText("stale");
            call.addText("stale");
            call.run(plugin(), "ACME_KEY_AUTHORIZATION");
            ASSERT_NE(call.text(3), "");
            fixtures::writeFile((webroot / ".well-known/acme-challenge" / challenge["token"].get<std::string>()).string(),
                                call.text(3));
            postJson(challenge["url"], "{}");
        }
        EXPECT_EQ(poll(url, {"pending"})["status"], "valid");
    }

    // Finalize, poll, download.
    EXPECT_EQ(poll(orderUrl, {"pending"})["status"], "ready");
    postJson(order["finalize"], R"({"csr":")" + csr + R"("})");
    const json done = poll(orderUrl, {"pending", "ready", "processing"});
    ASSERT_EQ(done["status"], "valid") << done.dump();
    const std::string chain = post(done["certificate"], "").body;

    fixtures::writeFile(dir_.file("fullchain.pem"), chain);
    fixtures::writeFile(dir_.file("root.pem"), server_.root());
    fixtures::writeFile(dir_.file("key.pem"), certificateKey);
    const auto verified = fixtures::runTool("openssl", {"verify", "-CAfile", "root.pem", "-untrusted", "fullchain.pem",
                                                        "-purpose", "sslserver", "-verify_hostname",
                                                        "www.test.example", "fullchain.pem"},
                                            dir_.path());
    EXPECT_EQ(verified.status, 0) << verified.output;
    const auto fromCertificate = fixtures::runTool("openssl", {"x509", "-in", "fullchain.pem", "-noout", "-pubkey"}, dir_.path());
    const auto fromKey = fixtures::runTool("openssl", {"pkey", "-in", "key.pem", "-pubout"}, dir_.path());
    EXPECT_EQ(fromCertificate.output, fromKey.output);
}

INSTANTIATE_TEST_SUITE_P(AccountKeys, AcmeOrder, ::testing::Values("p256", "rsa"));

}  // namespace
