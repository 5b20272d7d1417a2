#include "Output.h"

#include <cstring>
#include <vector>

#include "FaultPoints.h"
#include "Leftovers.h"
#include "OutputSystem.h"
#include "Report.h"
#include "Subcommands.h"

namespace pwcli {
namespace {

[[noreturn]] void fail(Subcommand about, const std::string& message) { throw UsageError(about, message); }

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

}  // namespace

void writeOutputFiles(Subcommand about, PreparedDirectory& prepared, std::span<const OutputFile> files,
                      std::span<const std::string_view> removed) {
    if (files.size() > Temporaries::kMaxFiles) fail(about, "too many output files");
    OutputDir& dir = prepared.dir();
    const std::string& shown = prepared.shown();
    const std::string_view self = subcommand(about).name;

    if (const SystemError error = dir.lock()) fail(about, "cannot lock directory " + shown + ": " + *error);
    if (dir.locked()) {
        // What a run killed here left (its lock went with it). Without a
        // lock a name could be a live run's, and is left alone.
        const CommitWindow window;
        const Cleared cleared = clearLeftovers(dir);
        if (cleared.error) fail(about, "in directory " + shown + ", an interrupted run's files: " + *cleared.error);
        if (cleared.restored > 0)
            reportLine(self, "note: put back in " + shown + " the old files of a run that was interrupted there");
    }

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

    // Interrupts wait from here until the new set, or the old one, is in place.
    const CommitWindow window;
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
        if (error)
            fail(about, "cannot keep the old " + shown + "/" + targets[i] + " until the new files are in place: " + *error);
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
}

void writeToStdout(Subcommand about, std::span<const std::string_view> texts) {
    if (const SystemError error = writeStandardOutput(texts)) fail(about, "cannot write to standard output: " + *error);
}

}  // namespace pwcli
