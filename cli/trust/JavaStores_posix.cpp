// Java's cacerts, of the Java that JAVA_HOME names and of the one java on
// PATH runs, changed with that Java's own keytool. Every alias that holds
// the anchor counts as it, whoever added it: Debian's "debian:NAME.pem" of
// the system store's hook, or one added by hand, so that uninstall leaves
// none behind.
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

#include "PosixStores.h"
#include "Programs.h"

namespace pwcli {
namespace {

namespace fs = std::filesystem;

// The store's password as every JDK ships it.
constexpr const char* kStorePassword = "changeit";

class JavaStore : public TrustStore {
public:
    JavaStore(std::string cacerts, std::string javaHome, std::string keytool, const Anchor& anchor)
        : cacerts_(std::move(cacerts)), javaHome_(std::move(javaHome)), keytoolFile_(std::move(keytool)),
          anchor_(anchor), alias_("pellwick-" + anchor.tag) {}

    std::string label() const override { return "Java cacerts " + cacerts_ + " (" + javaHome_ + ")"; }

    std::string unreadable() override {
        keytool_ = programAt(keytoolFile_);
        return keytool_.whyNot;
    }

    std::string unchangeable(TrustAction action) override {
        if (faccessat(AT_FDCWD, cacerts_.c_str(), W_OK, AT_EACCESS) == 0) return "";
        return geteuid() == 0 ? "it cannot be written" : needsRoot(anchor_, action);
    }

    Found find() override {
        aliases_.clear();
        const ProgramRun run = keytool({"-list", "-rfc"});
        if (!run.ended || run.status != 0) {
            if (run.output.find("password was incorrect") != std::string::npos)
                return {Presence::Unknown, "its password is not " + std::string(kStorePassword)};
            throw StoreFailure("keytool -list failed: " + outputTail(run));
        }
        // "Alias name: A", "Entry type: trustedCertEntry", then its PEM.
        std::istringstream lines(run.output);
        std::string line, alias, block;
        bool trusted = false, inBlock = false;
        while (std::getline(lines, line)) {
            if (line.starts_with("Alias name: ")) {
                alias = line.substr(12);
                trusted = false;
            } else if (line.starts_with("Entry type: ")) {
                trusted = line.substr(12) == "trustedCertEntry";
            } else if (line.starts_with("-----BEGIN CERTIFICATE-----")) {
                inBlock = true;
                block = line;
            } else if (inBlock) {
                block += line;
                if (line.starts_with("-----END CERTIFICATE-----")) {
                    inBlock = false;
                    if (trusted && holdsAnchor(block, anchor_)) aliases_.push_back(alias);
                }
            }
        }
        return {aliases_.empty() ? Presence::Absent : Presence::Trusted, ""};
    }

    std::string add() override {
        const ProgramRun run = keytool({"-importcert", "-noprompt", "-alias", alias_}, anchor_.pem);
        if (!run.ended || run.status != 0) throw StoreFailure("keytool -importcert failed: " + outputTail(run));
        if (find().presence != Presence::Trusted) throw StoreFailure("keytool added it, but the store does not hold it");
        return "added";
    }

    void remove() override {
        for (const std::string& alias : aliases_) {
            const ProgramRun run = keytool({"-delete", "-alias", alias});
            if (!run.ended || run.status != 0) throw StoreFailure("keytool -delete " + alias + " failed: " + outputTail(run));
        }
        if (find().presence != Presence::Absent) throw StoreFailure("keytool removed it, but the store still holds it");
    }

private:
    ProgramRun keytool(std::vector<std::string> args, std::string_view input = {}) const {
        // Its words in English, whatever the machine's language.
        for (const char* arg : {"-keystore", cacerts_.c_str(), "-storepass", kStorePassword, "-J-Duser.language=en",
                                "-J-Duser.country=US"})
            args.emplace_back(arg);
        return runProgram(keytool_.path, args, input);
    }

    std::string cacerts_;
    std::string javaHome_;
    std::string keytoolFile_;
    const Anchor& anchor_;
    std::string alias_;
    FoundProgram keytool_;
    std::vector<std::string> aliases_;  // those that hold the anchor
};

std::string realPath(const fs::path& path) {
    std::error_code error;
    const fs::path real = fs::canonical(path, error);
    return error ? "" : real.string();
}

}  // namespace

void addJavaStores(TrustStores& stores, const Anchor& anchor) {
    std::vector<std::pair<fs::path, std::string>> homes;  // a Java's folder, and what named it
    if (const char* javaHome = std::getenv("JAVA_HOME"); javaHome && javaHome[0] == '/') homes.emplace_back(javaHome, "JAVA_HOME");
    // bin/java of a JDK, or of a JDK 8's jre/: the folder above bin is the one with lib/security.
    const FoundProgram java = findProgram("java");
    if (!java.path.empty()) homes.emplace_back(fs::path(java.path).parent_path().parent_path(), "java on PATH");
    else if (!java.missing) stores.push_back(skippedStore("Java", java.whyNot));
    std::set<std::string> seen;
    for (const auto& [home, namedBy] : homes) {
        std::string cacerts;
        for (const char* file : {"lib/security/cacerts", "jre/lib/security/cacerts"})
            if (cacerts = realPath(home / file); !cacerts.empty()) break;
        const std::string shown = home.string() + ", " + namedBy;
        if (cacerts.empty()) {
            stores.push_back(skippedStore("Java " + home.string(), "no lib/security/cacerts there (" + namedBy + ")"));
            continue;
        }
        if (!seen.insert(cacerts).second) continue;
        stores.push_back(std::make_unique<JavaStore>(cacerts, shown, (home / "bin/keytool").string(), anchor));
    }
    if (homes.empty() && java.missing)
        stores.push_back(skippedStore("Java", "none found: JAVA_HOME is not set and no java is on PATH"));
}

}  // namespace pwcli
