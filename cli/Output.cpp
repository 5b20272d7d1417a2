#include "Output.h"

#include <cstring>
#include <vector>

#include "FaultPoints.h"
#include "OutputSystem.h"

namespace pwcli {
namespace {

[[noreturn]] void fail(Subcommand about, const std::string& message) { throw UsageError(about, message); }

// The backups of one commit: removed when it goes, unless they had to stay.
struct Backups {
    std::vector<std::string> paths;
    ~Backups() {
        for (const auto& path : paths)
            if (!path.empty()) removeFile(path);
    }
};

}  // namespace

void writeOutputFiles(Subcommand about, const std::string& dir, std::span<const OutputFile> files) {
    if (files.size() > Temporaries::kMaxFiles) fail(about, "too many output files");
    Temporaries temporaries;
    for (const OutputFile& file : files) {
        const auto failure = temporaries.add(dir, file.name, file.content, file.secret);
        if (!failure) continue;
        switch (failure->step) {
            case Temporaries::Step::Protect:
                fail(about, "cannot make a file only its owner can read: " + failure->reason);
            case Temporaries::Step::Create: fail(about, "cannot write in directory " + dir + ": " + failure->reason);
            case Temporaries::Step::Write:
                fail(about, "cannot write " + dir + "/" + std::string(file.name) + ": " + failure->reason);
        }
    }
    std::vector<std::string> targets;
    for (const OutputFile& file : files) targets.push_back(dir + "/" + std::string(file.name));
    // Everything that can be known before the first move is checked first.
    for (const std::string& target : targets) {
        if (isDirectory(target)) fail(about, target + " is a directory");
        if (const SystemError error = checkReplaceable(dir, target))
            fail(about, "cannot replace " + target + ": " + *error);
    }

    // Interrupts wait from here until the new set, or the old one, is in place.
    const CommitWindow window;
    if (const int fault = faultAt(FaultPoint::Commit, 1)) fail(about, "cannot write in directory " + dir + ": " + std::strerror(fault));
    for (size_t i = 0; i < files.size(); ++i)
        if (const SystemError error = temporaries.name(i)) fail(about, "cannot write in directory " + dir + ": " + *error);
    Backups backups;
    backups.paths.resize(files.size());
    for (size_t i = 0; i < files.size(); ++i)
        if (const SystemError error = backUp(targets[i], backups.paths[i]))
            fail(about, "cannot keep the old " + targets[i] + " until the new files are in place: " + *error);
    for (size_t i = 0; i < files.size(); ++i) {
        SystemError error;
        if (const int fault = faultAt(FaultPoint::Move, i + 1)) error = std::strerror(fault);
        else error = temporaries.moveTo(i, targets[i]);
        if (!error) continue;
        // Every file moved so far gives way to the old one again.
        std::string notRestored;
        for (size_t done = 0; done < i; ++done) {
            std::string& backup = backups.paths[done];
            if (backup.empty()) {
                removeFile(targets[done]);
            } else if (moveFile(backup, targets[done])) {
                if (!notRestored.empty()) notRestored += ", ";
                notRestored += backup;
                backup.clear();  // kept: it holds the old file
            } else {
                backup.clear();
            }
        }
        std::string message = "cannot write " + targets[i] + ": " + *error;
        message += notRestored.empty() ? "; the old files are back in place"
                                       : "; the old files could not all be put back, they are kept as " + notRestored;
        fail(about, message);
    }
    temporaries.release();
    syncDirectory(dir);
}

void writeToStdout(Subcommand about, std::span<const std::string_view> texts) {
    if (const SystemError error = writeStandardOutput(texts)) fail(about, "cannot write to standard output: " + *error);
}

}  // namespace pwcli
