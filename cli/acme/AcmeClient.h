// The ACME protocol (RFC 8555) as the command line speaks it: the directory,
// nonces, requests signed by the plug-in's ACME_JWS and sent over HttpClient,
// and the server's problems read as they come.
#pragma once

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "AcmeHttp.h"

namespace pwhost {
class Plugin;
}

namespace pwcli {

// The server refused a step: its problem document (RFC 7807 / RFC 8555 §6.7),
// word for word, with the step it answered.
class AcmeRefusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A server's text made fit for a terminal: control characters shown as \xNN
// (a hostile server could otherwise write escape sequences to it).
std::string printable(std::string_view text);

// "TYPE: DETAIL", then each subproblem as "; IDENTIFIER: TYPE: DETAIL".
std::string problemText(const nlohmann::json& problem);

// How long Retry-After asks to wait (seconds or an HTTP date); nothing when
// it is absent or unreadable.
std::optional<std::chrono::seconds> retryAfter(const HttpResponse& response);

class AcmeClient {
public:
    using Progress = std::function<void(const std::string&)>;

    AcmeClient(pwhost::Plugin& plugin, HttpClient& http, std::string directoryUrl, Progress progress);

    // GET of the directory; its URLs are known afterwards.
    void readDirectory();
    const nlohmann::json& directory() const { return directory_; }
    std::string directoryUrl(const char* name) const;  // throws AcmeRefusal when the directory lacks it

    // The account of the key (a new one, or the one the server knows for it):
    // its URL is the kid of every later request. Answers whether it was new.
    bool useAccount(const std::string& accountKey, const std::optional<std::string>& email);
    const std::string& accountUrl() const { return kid_; }

    // A signed POST (payload empty: POST-as-GET), its answer when it is a
    // success. A badNonce is retried once with the fresh nonce; a 429 or 503
    // with a short Retry-After is waited out; any other problem throws
    // AcmeRefusal naming step.
    HttpResponse post(const std::string& step, const std::string& url, const std::string& payload,
                      const std::string& accept = "");
    nlohmann::json postJson(const std::string& step, const std::string& url, const std::string& payload,
                            HttpResponse* response = nullptr);

    // POST-as-GET of a resource until its status is none of the waiting
    // ones, after each answer as long as its Retry-After says, or a short
    // growing pause when it says nothing.
    nlohmann::json pollWhile(const std::string& step, const std::string& url,
                             std::initializer_list<std::string_view> waiting);

private:
    std::string nonce();
    [[noreturn]] void refuse(const std::string& step, const HttpResponse& response);

    pwhost::Plugin& plugin_;
    HttpClient& http_;
    std::string directoryUrl_;
    Progress progress_;
    nlohmann::json directory_;
    std::string accountKey_;
    std::string kid_;
    std::string nonce_;  // the last Replay-Nonce, not yet used
};

}  // namespace pwcli
