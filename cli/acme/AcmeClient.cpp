/*
 * Signs requests through the plug-in, sends them over HttpClient and turns the server's refusals
 * into AcmeRefusal. The order of calls matters: readDirectory fills directory_, then useAccount
 * stores the key and the account URL that later requests are signed with. Signed traffic runs
 * through post, which spends one nonce per attempt and keeps the one the answer brings; postJson
 * adds the JSON check, and pollWhile repeats postJson until the status changes. Server text that
 * ends up in messages goes through printable or problemText.
 */
#include "AcmeClient.h"

#include <cstdio>
#include <ctime>
#include <thread>

#include "PluginCalls.h"

namespace pwcli {
namespace {

// The longest Retry-After a run waits out by itself; a longer one is the
// server saying "not now", and the run ends saying when.
constexpr std::chrono::seconds kLongestWait{300};
// A poll gives up after this long without a final status.
constexpr std::chrono::minutes kPollLimit{10};

bool isJson(const HttpResponse& response) {
    const std::string type = response.header("content-type");
    return type.find("json") != std::string::npos;
}

nlohmann::json parsed(const std::string& step, const HttpResponse& response) {
    // The last argument turns exceptions off: bad input gives a discarded value, refused below
    // together with arrays and bare values, so callers may look up members at once.
    nlohmann::json body = nlohmann::json::parse(response.body, nullptr, false);
    if (body.is_discarded() || !body.is_object())
        throw AcmeRefusal(step + ": the server's answer (status " + std::to_string(response.status) + ") is no JSON object");
    return body;
}

std::string stringMember(const nlohmann::json& object, const char* name) {
    const auto found = object.find(name);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

std::string printable(std::string_view text) {
    std::string out;
    for (const char c : text) {
        // Without the cast a byte above 0x7f could be negative and count as a control character;
        // with it UTF-8 bytes pass unchanged, while ESC (0x1b) becomes the four characters \x1b.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

std::string problemText(const nlohmann::json& problem) {
    std::string text = printable(stringMember(problem, "type"));
    const std::string detail = stringMember(problem, "detail");
    if (!detail.empty()) text += (text.empty() ? "" : ": ") + printable(detail);
    // Subproblems go through the same function, so nested ones come out too. Type T with detail D
    // and one subproblem of type U, detail E, for host a gives "T: D; a: U: E".
    if (const auto sub = problem.find("subproblems"); sub != problem.end() && sub->is_array())
        for (const auto& one : *sub) {
            if (!one.is_object()) continue;
            std::string identifier;
            if (const auto id = one.find("identifier"); id != one.end() && id->is_object())
                identifier = printable(stringMember(*id, "value"));
            text += "; " + (identifier.empty() ? std::string() : identifier + ": ") + problemText(one);
        }
    return text;
}

std::optional<std::chrono::seconds> retryAfter(const HttpResponse& response) {
    const std::string value = response.header("retry-after");
    if (value.empty()) return std::nullopt;
    // At most nine digits keeps the number within what stol can hold even where long has 32 bits;
    // a longer one fails the date parse below and counts as unreadable.
    if (value.find_first_not_of("0123456789") == std::string::npos && value.size() <= 9)
        return std::chrono::seconds(std::stol(value));
    std::tm when{};
    if (!strptime(value.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &when)) return std::nullopt;
    // timegm takes the fields as UTC, where mktime would shift them by the local time zone. A date
    // already past gives 0, not a negative wait.
    const std::time_t at = timegm(&when);
    const std::time_t now = std::time(nullptr);
    return std::chrono::seconds(at > now ? at - now : 0);
}

AcmeClient::AcmeClient(pwhost::Plugin& plugin, HttpClient& http, std::string directoryUrl, Progress progress)
    : plugin_(plugin), http_(http), directoryUrl_(std::move(directoryUrl)), progress_(std::move(progress)) {}

void AcmeClient::readDirectory() {
    const HttpResponse response = http_.get(directoryUrl_);
    if (response.status != 200) refuse("directory", response);
    directory_ = parsed("directory", response);
    progress_("directory " + printable(directoryUrl_));
}

std::string AcmeClient::directoryUrl(const char* name) const {
    // Before readDirectory has run, directory_ is JSON null, so the lookup finds nothing and this
    // throws.
    const std::string url = stringMember(directory_, name);
    if (url.empty()) throw AcmeRefusal(std::string("directory: the server's directory names no ") + name);
    return url;
}

std::string AcmeClient::nonce() {
    if (nonce_.empty()) {
        const HttpResponse response = http_.head(directoryUrl("newNonce"));
        nonce_ = response.header("replay-nonce");
        if (nonce_.empty()) throw AcmeRefusal("new nonce: the server gave none (status " + std::to_string(response.status) + ")");
    }
    // Taking the nonce empties nonce_, so one value is not signed twice; the next call fetches
    // another unless an answer has brought one meanwhile.
    return std::exchange(nonce_, std::string());
}

void AcmeClient::refuse(const std::string& step, const HttpResponse& response) {
    std::string message = step + ": the server answered " + std::to_string(response.status);
    if (isJson(response)) {
        const nlohmann::json problem = nlohmann::json::parse(response.body, nullptr, false);
        if (problem.is_object()) {
            message += ": " + problemText(problem);
            if (const auto wait = retryAfter(response))
                message += " (it asks to retry after " + std::to_string(wait->count()) + " s)";
        }
    }
    throw AcmeRefusal(message);
}

HttpResponse AcmeClient::post(const std::string& step, const std::string& url, const std::string& payload,
                              const std::string& accept) {
    bool nonceRetried = false;
    int waits = 0;
    while (true) {
        // Signed afresh on each round, because the nonce is part of what is signed and the server
        // accepts it once.
        const std::string body = callAcmeJws(plugin_, accountKey_, kid_, url, nonce(), payload);
        if (body.empty()) throw AcmeRefusal(step + ": ACME_JWS gave no request body (the account key is unusable)");
        const HttpResponse response = http_.post(url, body, accept);
        // Kept before the status is looked at, as a refusal can carry a nonce too and the badNonce
        // retry needs it; a missing header leaves nonce_ empty and the next nonce() asks for one.
        nonce_ = response.header("replay-nonce");
        if (response.status >= 200 && response.status < 300) return response;
        std::string type;
        if (isJson(response)) {
            const nlohmann::json problem = nlohmann::json::parse(response.body, nullptr, false);
            if (problem.is_object()) type = stringMember(problem, "type");
        }
        if (type == "urn:ietf:params:acme:error:badNonce" && !nonceRetried && !nonce_.empty()) {
            // RFC 8555 §6.5: the answer carries a fresh nonce to retry with.
            nonceRetried = true;
            progress_(step + ": the server refused the nonce (badNonce); retrying once with the fresh one");
            continue;
        }
        // At most three waits per call, so no more than 15 minutes of sleeping; a wait of exactly
        // 300 s is still taken, one of 301 s ends the run.
        if ((response.status == 429 || response.status == 503) && waits < 3)
            if (const auto wait = retryAfter(response); wait && *wait <= kLongestWait) {
                ++waits;
                progress_(step + ": the server asks to retry after " + std::to_string(wait->count()) + " s; waiting");
                std::this_thread::sleep_for(*wait);
                continue;
            }
        refuse(step, response);
    }
}

nlohmann::json AcmeClient::postJson(const std::string& step, const std::string& url, const std::string& payload,
                                    HttpResponse* response) {
    HttpResponse answer = post(step, url, payload);
    nlohmann::json body = parsed(step, answer);
    if (response) *response = std::move(answer);
    return body;
}

bool AcmeClient::useAccount(const std::string& accountKey, const std::optional<std::string>& email) {
    accountKey_ = accountKey;
    // Emptied first: a newAccount request is signed before its account URL is known, and a kid
    // left from an earlier account would go into its JWS.
    kid_.clear();
    nlohmann::json payload = {{"termsOfServiceAgreed", true}};
    if (email) payload["contact"] = nlohmann::json::array({"mailto:" + *email});
    HttpResponse response;
    const nlohmann::json account = postJson("account", directoryUrl("newAccount"), payload.dump(), &response);
    kid_ = response.header("location");
    if (kid_.empty()) throw AcmeRefusal("account: the server gave the account no URL (Location)");
    const std::string status = stringMember(account, "status");
    if (!status.empty() && status != "valid")
        throw AcmeRefusal("account: the server holds the account " + printable(kid_) + " as " + printable(status));
    // The server answers 201 for a new account and 200 for one it already had for this key.
    const bool created = response.status == 201;
    progress_(std::string(created ? "account created: " : "account: ") + printable(kid_));
    return created;
}

nlohmann::json AcmeClient::pollWhile(const std::string& step, const std::string& url,
                                     std::initializer_list<std::string_view> waiting) {
    const auto deadline = std::chrono::steady_clock::now() + kPollLimit;
    std::chrono::milliseconds pause{50};
    while (true) {
        HttpResponse response;
        nlohmann::json resource = postJson(step, url, "", &response);
        const std::string status = stringMember(resource, "status");
        // The status that ends the loop may be a failure or missing altogether, so callers must
        // test it themselves.
        if (std::find(waiting.begin(), waiting.end(), status) == waiting.end()) return resource;
        // Without Retry-After the pauses run 50, 100, 200, 400, 800, 1600 and then 2000 ms. An
        // answer with Retry-After sets its own pause and leaves the growing one where it was.
        std::chrono::milliseconds next = pause;
        if (const auto wait = retryAfter(response)) {
            next = *wait;
        } else {
            pause = std::min(pause * 2, std::chrono::milliseconds(2000));
        }
        if (std::chrono::steady_clock::now() + next > deadline)
            throw AcmeRefusal(step + ": still " + printable(status) + " after " + std::to_string(kPollLimit.count()) +
                              " minutes");
        std::this_thread::sleep_for(next);
    }
}

}  // namespace pwcli
