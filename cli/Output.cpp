#include "Output.h"

#include <filesystem>

#include "OutputSystem.h"

namespace pwcli {
namespace {

[[noreturn]] void fail(Subcommand about, const std::string& message) { throw UsageError(about, message); }

// Names are UTF-8 (on Windows the program's manifest makes that the process's
// character set for the narrow calls); std::filesystem must be told so.
std::filesystem::path pathOf(const std::string& utf8) { return std::u8string(utf8.begin(), utf8.end()); }

}  // namespace

void prepareOutputDirectory(Subcommand about, const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(pathOf(dir), ec);
    if (ec) fail(about, "cannot create directory " + dir + ": " + ec.message());
    if (!std::filesystem::is_directory(pathOf(dir), ec)) fail(about, dir + " is not a directory");
    if (const SystemError error = probeDirectory(dir)) fail(about, "cannot write in directory " + dir + ": " + *error);
}

void writeOutputFiles(Subcommand about, const std::string& dir, std::span<const OutputFile> files) {
    if (files.size() > Temporaries::kMaxFiles) fail(about, "too many output files");
    Temporaries temporaries;
    for (const OutputFile& file : files) {
        const std::string name(file.name);
        const auto failure = temporaries.add(dir + "/." + name, file.content, file.secret);
        if (!failure) continue;
        switch (failure->step) {
            case Temporaries::Step::Protect:
                fail(about, "cannot make a file only its owner can read: " + failure->reason);
            case Temporaries::Step::Create: fail(about, "cannot write in directory " + dir + ": " + failure->reason);
            case Temporaries::Step::Write: fail(about, "cannot write " + dir + "/" + name + ": " + failure->reason);
        }
    }
    // A directory in a target's place would make a rename fail half way through.
    for (const OutputFile& file : files) {
        const std::string target = dir + "/" + std::string(file.name);
        if (isDirectory(target)) fail(about, target + " is a directory");
    }
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string target = dir + "/" + std::string(files[i].name);
        if (const SystemError error = temporaries.moveTo(i, target)) {
            // The renamed ones are in place already; those that follow are removed.
            for (size_t done = 0; done < i; ++done) removeFile(dir + "/" + std::string(files[done].name));
            fail(about, "cannot write " + target + ": " + *error);
        }
    }
    temporaries.release();
    syncDirectory(dir);
}

void writeToStdout(Subcommand about, std::span<const std::string_view> texts) {
    if (const SystemError error = writeStandardOutput(texts)) fail(about, "cannot write to standard output: " + *error);
}

}  // namespace pwcli
