#include "OutputDirectory.h"

#include "OutputSystem.h"

namespace pwcli {
namespace {

namespace fs = std::filesystem;

// Names are UTF-8 (on Windows the program's manifest makes that the process's
// character set for the narrow calls); std::filesystem must be told so.
fs::path pathOf(const std::string& utf8) { return std::u8string(utf8.begin(), utf8.end()); }

std::string describe(const fs::path& p) {
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(p, ec))) return "a symbolic link to no directory is in its place";
    return "something that is not a directory is in its place";
}

}  // namespace

PreparedDirectory::PreparedDirectory(Subcommand about, const std::string& dir) {
    // Each level as written ("new/../other" makes "new" too), so that exactly
    // the levels made here are known and nothing else is ever removed.
    // The root ("/", "C:\\") is never made; the levels below it are.
    const fs::path whole = pathOf(dir);
    fs::path level = whole.root_path();
    for (const fs::path& part : whole.relative_path()) {
        if (part.empty()) continue;  // "certs/"
        level /= part;
        std::error_code ec;
        if (fs::create_directory(level, ec)) {
            created_.push_back(level);
        } else if (ec) {
            const std::string reason = ec == std::errc::file_exists ? describe(level) : ec.message();
            removeCreated();
            throw UsageError(about, "cannot create directory " + level.string() + ": " + reason);
        }
    }
    std::error_code ec;
    std::string problem;
    if (!fs::is_directory(pathOf(dir), ec)) problem = dir + " is not a directory";
    else if (const SystemError error = probeDirectory(dir)) problem = "cannot write in directory " + dir + ": " + *error;
    if (!problem.empty()) {
        removeCreated();
        throw UsageError(about, problem);
    }
}

PreparedDirectory::~PreparedDirectory() { removeCreated(); }

void PreparedDirectory::removeCreated() {
    // Innermost first; remove() refuses a directory that is no longer empty,
    // and a level that is no longer a directory is left alone.
    for (auto it = created_.rbegin(); it != created_.rend(); ++it) {
        std::error_code ec;
        if (fs::is_directory(fs::symlink_status(*it, ec))) fs::remove(*it, ec);
    }
    created_.clear();
}

}  // namespace pwcli
