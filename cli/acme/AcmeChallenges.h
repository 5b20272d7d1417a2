// The two ways acme issue answers http-01 (RFC 8555 §8.3): a listener of
// its own that serves the key authorizations, or files under a web server's
// root. Either takes back what it set up when it goes, on a failure too.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Arguments.h"

namespace pwcli {

class ChallengeResponder {
public:
    virtual ~ChallengeResponder() = default;
    // Serves keyAuthorization at /.well-known/acme-challenge/TOKEN from now
    // on. The token is base64url (checked); throws UsageError otherwise.
    virtual void add(const std::string& token, const std::string& keyAuthorization) = 0;
    virtual std::string where() const = 0;  // for the progress lines
};

// Binds at once (a port in use, or one the user may not take, ends the run
// before any order), serves from a thread of its own until it goes.
class ChallengeListener : public ChallengeResponder {
public:
    ChallengeListener(Subcommand about, const HttpListen& listen);
    ~ChallengeListener() override;
    void add(const std::string& token, const std::string& keyAuthorization) override;
    std::string where() const override { return where_; }

private:
    void serve();
    std::string answer(const std::string& request);

    Subcommand about_;
    int listener_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::string where_;
    std::mutex mutex_;
    std::map<std::string, std::string> tokens_;
    std::thread thread_;
};

// Writes TOKEN files into ROOT/.well-known/acme-challenge/ (the levels made
// where missing, each opened without following a link), readable by the web
// server; removes them, and the levels it made, when it goes, and on an
// interrupt (SIGINT, SIGTERM, SIGHUP, SIGQUIT) too. One at a time.
class WebrootChallenges : public ChallengeResponder {
public:
    WebrootChallenges(Subcommand about, const std::string& root);
    ~WebrootChallenges() override;
    void add(const std::string& token, const std::string& keyAuthorization) override;
    std::string where() const override { return where_; }

private:
    void release();  // the files, the levels made, the descriptors

    Subcommand about_;
    std::string where_;
    std::vector<int> levels_;       // the root, .well-known, acme-challenge: open descriptors
    std::vector<bool> made_;        // whether this run made the level below each
    std::vector<std::string> files_;
    bool handling_ = false;  // its interrupt handler is in place
};

std::unique_ptr<ChallengeResponder> makeResponder(Subcommand about, const AcmeOrderArgs& order);

}  // namespace pwcli
