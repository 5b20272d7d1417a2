#include "Output.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <vector>

#include "FaultPoints.h"
#include "Leftovers.h"
#include "OutputSystem.h"
#include "Report.h"
#include "Subcommands.h"

namespace pwcli {
namespace {

[[noreturn]] void fail(Subcommand about, const std::string& message) {
    throw UsageError(about, message, UsageError::Shown::Alone);
}

// The .old and .none names of one commit: removed when it goes, unless one
// had to stay because it holds an old file that could not be put back.
struct Marks {
    OutputDir& dir;
    std::vector<std::string> names;  // empty where none was made, or where it stays
    std::vector<bool> hadOld;
    ~Marks() {
        for (const auto& name : names)
            if (!name.empty()) dir.remove(name);
    }
};

SystemError faultOr(FaultPoint point, size_t index) {
    if (const int fault = faultAt(point, index)) return std::string(std::strerror(fault));
    return std::nullopt;
}

// A run holds the lock for its commit only, some milliseconds. Anyone who
// can read the directory can take it too, and keep it: a run waits this
// long, says so on stderr after a second, and then gives up.
constexpr auto kLockPatience = std::chrono::seconds(30);
constexpr auto kLockNote = std::chrono::seconds(1);
constexpr auto kLockRetry = std::chrono::milliseconds(10);

void lockDirectory(Subcommand about, OutputDir& dir, const std::string& shown) {
    const auto start = std::chrono::steady_clock::now();
    bool noted = false;
    long long second = 0;
    for (;;) {
        std::string error;
        switch (dir.tryLock(error)) {
            case OutputDir::LockAttempt::Taken:
            case OutputDir::LockAttempt::Unsupported: return;
            case OutputDir::LockAttempt::Failed: fail(about, "cannot lock directory " + shown + ": " + error);
            case OutputDir::LockAttempt::Busy: break;
        }
        const auto waited = std::chrono::steady_clock::now() - start;
        if (!noted && waited >= kLockNote) {
            reportLine(subcommand(about).name, "waiting for the lock on directory " + shown +
                                                   ", held by another run there or by a process of any user who can "
                                                   "read it");
            noted = true;
        }
        const long long now = std::chrono::duration_cast<std::chrono::seconds>(waited).count();
        const bool tested = now > second && faultAt(FaultPoint::Lock, static_cast<size_t>(second = now)) != 0;
        if (waited >= kLockPatience || tested)
            fail(about, "cannot lock directory " + shown + ": another process has held its lock for " +
                            std::to_string(kLockPatience.count()) +
                            " seconds (another run there, or a process of any user who can read it); nothing written");
        std::this_thread::sleep_for(kLockRetry);
    }
}

bool isOutputName(std::string_view name) {
    return std::find(std::begin(kOutputNames), std::end(kOutputNames), name) != std::end(kOutputNames);
}

// The files of other sets that this run would leave beside its own.
std::string otherSetsFiles(const OutputDir& dir, std::span<const OutputFile> files,
                           std::span<const std::string_view> removed) {
    std::string found;
    for (const std::string_view name : kOutputNames) {
        if (std::any_of(files.begin(), files.end(), [&](const OutputFile& file) { return file.name == name; })) continue;
        if (std::find(removed.begin(), removed.end(), name) != removed.end()) continue;
        if (!dir.exists(std::string(name))) continue;
        found += (found.empty() ? "" : ", ") + std::string(name);
    }
    return found;
}

enum class Judged { AsASet, Alone };

void commit(Subcommand about, PreparedDirectory& prepared, std::span<const OutputFile> files,
            std::span<const std::string_view> removed, Judged judged, AfterCommit after) {
    if (files.size() > Temporaries::kMaxFiles) fail(about, "too many output files");
    OutputDir& dir = prepared.dir();
    const std::string& shown = prepared.shown();
    const std::string_view self = subcommand(about).name;

    lockDirectory(about, dir, shown);
    if (dir.locked()) {
        // What a run killed here left (its lock went with it). Without a
        // lock a name could be a live run's, and is left alone.
        const CommitWindow window(CommitWindow::Until::Gone);
        const Cleared cleared = clearLeftovers(dir);
        if (cleared.error) fail(about, "in directory " + shown + ", an interrupted run's files: " + *cleared.error);
        if (cleared.restored > 0)
            reportLine(self, "note: put back in " + shown + " the old files of a run that was interrupted there");
        if (!cleared.leftAlone.empty()) {
            std::vector<std::string> sorted = cleared.leftAlone;
            std::sort(sorted.begin(), sorted.end());
            std::string names;
            for (const std::string& name : sorted) names += (names.empty() ? "" : ", ") + name;
            reportLine(self, "note: left alone in " + shown + ": " + names +
                                 ", named as an interrupted run's files but not all regular files of this user");
        }
    }
    // One set per directory: a file of another subcommand's set would stay
    // beside this one, of another key.
    if (const std::string others = judged == Judged::Alone ? std::string() : otherSetsFiles(dir, files, removed);
        !others.empty())
        fail(about, "directory " + shown + " holds " + others + " of another set, which " + std::string(self) +
                        " does not write; remove them or choose another directory; nothing written");

    const std::string suffix = freshSuffix();
    Temporaries temporaries(dir);
    for (const OutputFile& file : files) {
        const auto failure = temporaries.add(markedName(file.name, Mark::New, suffix), file.content, file.secret);
        if (!failure) continue;
        switch (failure->step) {
            case Temporaries::Step::Protect:
                fail(about, "cannot make a file only its owner can read: " + failure->reason);
            case Temporaries::Step::Create: fail(about, "cannot write in directory " + shown + ": " + failure->reason);
            case Temporaries::Step::Write:
                fail(about, "cannot write " + shown + "/" + std::string(file.name) + ": " + failure->reason);
        }
    }
    // The targets in the order of the commit: the files an earlier run left
    // that this set has none of (removed first, so that a run killed before
    // its last move leaves a .new file, and the next one puts them back),
    // then the new files.
    std::vector<std::string> targets;
    for (const std::string_view name : removed)
        if (dir.exists(std::string(name))) targets.emplace_back(name);
    const size_t removals = targets.size();
    for (const OutputFile& file : files) targets.emplace_back(file.name);
    // Everything that can be known before the first move is checked first.
    for (const std::string& target : targets) {
        if (dir.isDirectory(target)) fail(about, shown + "/" + target + " is a directory");
        if (const SystemError error = dir.checkReplaceable(target))
            fail(about, "cannot replace " + shown + "/" + target + ": " + *error);
    }

    // Interrupts wait from here until the run ends, with the new set in
    // place or the old one: its status then says which. A run that goes on
    // takes them once the set is whole.
    const CommitWindow window(after == AfterCommit::RunEnds ? CommitWindow::Until::Exit : CommitWindow::Until::Gone);
    if (const SystemError error = faultOr(FaultPoint::Commit, 1))
        fail(about, "cannot write in directory " + shown + ": " + *error);
    for (size_t i = 0; i < files.size(); ++i) {
        SystemError error = faultOr(FaultPoint::Name, i + 1);
        if (!error) error = temporaries.name(i);
        if (error) fail(about, "cannot write in directory " + shown + ": " + *error);
    }
    Marks marks{dir, {}, {}};
    for (size_t i = 0; i < targets.size(); ++i) {
        const bool hadOld = i < removals || dir.exists(targets[i]);
        const std::string mark = markedName(targets[i], hadOld ? Mark::Old : Mark::None, suffix);
        SystemError error = faultOr(FaultPoint::Backup, i + 1);
        if (!error) error = hadOld ? dir.link(targets[i], mark) : dir.makeEmpty(mark);
        if (error && hadOld)
            fail(about, "cannot keep the old " + shown + "/" + targets[i] + " until the new files are in place: " + *error);
        if (error) fail(about, "cannot write in directory " + shown + ": " + *error);
        marks.names.push_back(mark);
        marks.hadOld.push_back(hadOld);
    }
    for (size_t i = 0; i < targets.size(); ++i) {
        SystemError error = faultOr(FaultPoint::Move, i + 1);
        if (!error) error = i < removals ? dir.remove(targets[i]) : temporaries.moveTo(i - removals, targets[i]);
        if (!error) continue;
        // Every file moved or removed so far gives way to the old one again.
        std::string notRestored;
        for (size_t done = 0; done < i; ++done) {
            if (!marks.hadOld[done]) {
                dir.remove(targets[done]);
            } else if (dir.rename(marks.names[done], targets[done])) {
                if (!notRestored.empty()) notRestored += ", ";
                notRestored += shown + "/" + marks.names[done];
                marks.names[done].clear();  // kept: it holds the old file
            } else {
                marks.names[done].clear();  // it is the old file's name again
            }
        }
        // The files not moved stay too: they tell the next run that this set
        // is unfinished, and it puts the kept old files back.
        if (!notRestored.empty()) temporaries.release();
        std::string message = "cannot write " + shown + "/" + targets[i] + ": " + *error;
        message += notRestored.empty() ? "; the old files are back in place"
                                       : "; the old files could not all be put back, they are kept as " + notRestored;
        fail(about, message);
    }
    temporaries.release();
    dir.sync();
    // The new set is whole: the markers go, the last one last.
    for (size_t i = 0; i < targets.size(); ++i) {
        faultAt(FaultPoint::Cleanup, i + 1);
        dir.remove(marks.names[i]);
        marks.names[i].clear();
    }
    if (const auto interruption = window.interruption())
        reportLine(self, "note: " + *interruption + " came while the new files were moved into " + shown +
                             "; they are all in place, and the run ends with them");
}

}  // namespace

bool isContainerName(std::string_view name) {
    if (name.size() < 4) return false;
    std::string extension(name.substr(name.size() - 4));
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension == ".p12" || extension == ".pfx";
}

void writeOutputFiles(Subcommand about, PreparedDirectory& prepared, std::span<const OutputFile> files,
                      std::span<const std::string_view> removed, AfterCommit after) {
    for (const OutputFile& file : files)
        if (!isOutputName(file.name))
            throw std::logic_error("an output file missing from kOutputNames: " + std::string(file.name));
    for (const std::string_view name : removed)
        if (!isOutputName(name)) throw std::logic_error("a removed file missing from kOutputNames: " + std::string(name));
    commit(about, prepared, files, removed, Judged::AsASet, after);
}

void writeLoneFile(Subcommand about, PreparedDirectory& prepared, const OutputFile& file) {
    if (!isContainerName(file.name)) throw std::logic_error("a lone output file not named as a container: " + std::string(file.name));
    commit(about, prepared, std::span(&file, 1), {}, Judged::Alone, AfterCommit::RunEnds);
}

void writeToStdout(Subcommand about, std::span<const std::string_view> texts) {
    if (const SystemError error = writeStandardOutput(texts)) fail(about, "cannot write to standard output: " + *error);
}

}  // namespace pwcli
