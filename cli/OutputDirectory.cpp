#include "OutputDirectory.h"

#include <filesystem>

#include "Output.h"

namespace pwcli {

PreparedDirectory::PreparedDirectory(Subcommand about, const std::string& dir) {
    namespace fs = std::filesystem;
    fs::path p = fs::path(dir).lexically_normal();
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();  // "certs/"
    for (std::error_code ec; !p.empty() && !fs::exists(p, ec) && !ec; p = p.parent_path()) {
        missing_.push_back(p.string());
        if (p == p.parent_path()) break;
    }
    try {
        prepareOutputDirectory(about, dir);
    } catch (...) {
        removeCreated();
        throw;
    }
}

PreparedDirectory::~PreparedDirectory() { removeCreated(); }

void PreparedDirectory::removeCreated() {
    std::error_code ec;
    // remove() refuses a directory that is no longer empty, as it should.
    for (const auto& dir : missing_) std::filesystem::remove(dir, ec);
    missing_.clear();
}

}  // namespace pwcli
