/*
 * Builds and recognises the hidden names a commit uses, and cleans up those a dead run left in a
 * directory. Clearing first groups the names by suffix, one group for each commit, and then
 * settles each group as a whole. A group with a .new file left is rolled back, and one without is
 * treated as finished and loses only its markers. The order of the steps matters, because the
 * names still present are the only record the next run has.
 */
#include "Leftovers.h"

#include "Output.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <random>
#include <utility>
#include <vector>

namespace pwcli {
namespace {

// freshSuffix draws from this set and parse accepts nothing else, so both must change together.
constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t kSuffixSize = 6;
// Indexed by the value of Mark, so the order must be that of the enum.
constexpr std::string_view kMarks[] = {"new", "old", "none"};

struct Parsed {
    std::string target;
    Mark mark;
    std::string suffix;
};

// ".NAME.MARK.SUFFIX" with NAME one of the outputs, or a container's name
// (pem-to-p12's, of the caller's choice); nothing for any other name.
std::optional<Parsed> parse(std::string_view name) {
    if (!name.starts_with('.') || name.size() < 1 + kSuffixSize) return std::nullopt;
    // Read from the end, as NAME may hold dots: in ".NAME.new.aB3xYz" the suffix is aB3xYz, the
    // rest is "NAME.new" and the target NAME.
    const std::string_view suffix = name.substr(name.size() - kSuffixSize);
    if (suffix.find_first_not_of(kLetters) != std::string_view::npos) return std::nullopt;
    std::string_view rest = name.substr(1, name.size() - 1 - kSuffixSize);
    if (!rest.ends_with('.')) return std::nullopt;
    rest.remove_suffix(1);
    for (size_t m = 0; m < std::size(kMarks); ++m) {
        const std::string_view mark = kMarks[m];
        // The size test comes first so that the index of the dot cannot wrap below zero.
        if (rest.size() <= mark.size() || !rest.ends_with(mark) || rest[rest.size() - mark.size() - 1] != '.') continue;
        const std::string_view target = rest.substr(0, rest.size() - mark.size() - 1);
        if (std::find(std::begin(kOutputNames), std::end(kOutputNames), target) == std::end(kOutputNames) &&
            !isContainerName(target))
            return std::nullopt;
        return Parsed{std::string(target), static_cast<Mark>(m), std::string(suffix)};
    }
    return std::nullopt;
}

}  // namespace

std::string markedName(std::string_view target, Mark mark, std::string_view suffix) {
    std::string name(1, '.');
    name.append(target).append(1, '.').append(kMarks[static_cast<size_t>(mark)]).append(1, '.').append(suffix);
    return name;
}

std::string freshSuffix() {
    std::random_device random;
    std::string suffix;
    for (size_t i = 0; i < kSuffixSize; ++i) suffix += kLetters[random() % kLetters.size()];
    return suffix;
}

Cleared clearLeftovers(OutputDir& dir) {
    struct Commit {
        std::vector<std::string> fresh;                          // .new names
        std::vector<std::pair<std::string, std::string>> marks;  // target, its .old or .none name
        // Runs parallel to marks: entry i tells whether marks[i] is an .old name.
        std::vector<bool> hadOld;
        std::vector<std::string> all;
        bool trusted = true;
    };
    std::map<std::string, Commit> commits;
    Cleared cleared;
    for (const std::string& name : dir.hiddenNames()) {
        if (name.starts_with(".pellwick-probe-")) {
            if (!dir.isOwnFile(name)) {
                cleared.leftAlone.push_back(name);
                continue;
            }
            dir.remove(name);
            ++cleared.removed;
            continue;
        }
        const auto parsed = parse(name);
        if (!parsed) continue;
        Commit& commit = commits[parsed->suffix];
        commit.all.push_back(name);
        // One file that is not the user's own spoils the whole commit, and no later file can
        // restore it.
        commit.trusted = commit.trusted && dir.isOwnFile(name);
        if (parsed->mark == Mark::New) {
            commit.fresh.push_back(name);
        } else {
            commit.marks.emplace_back(parsed->target, name);
            commit.hadOld.push_back(parsed->mark == Mark::Old);
        }
    }
    for (auto& [suffix, commit] : commits) {
        if (!commit.trusted) {
            cleared.leftAlone.insert(cleared.leftAlone.end(), commit.all.begin(), commit.all.end());
            continue;
        }
        // Every file moved: the new set is whole. Otherwise the old one goes
        // back, the markers before the .new files, so that a run that dies
        // here too leaves the next one the same decision.
        const bool whole = commit.fresh.empty();
        for (size_t i = 0; i < commit.marks.size(); ++i) {
            const auto& [target, mark] = commit.marks[i];
            if (!whole) {
                // If the target is still the file the .old name stands for, it was not moved.
                // Renaming one name of a file onto another of the same file does nothing, so the
                // mark is removed below instead.
                if (commit.hadOld[i] && !dir.sameFile(mark, target)) {
                    if (const SystemError error = dir.rename(mark, target)) {
                        cleared.error = "cannot put back " + target + " from " + mark + ": " + *error;
                        // Leaves this commit's .new files in place, so the next run again decides
                        // to roll back.
                        return cleared;
                    }
                    ++cleared.restored;
                    continue;
                }
                // There was no such file before the commit, so what stands there now came from it.
                if (!commit.hadOld[i] && dir.exists(target)) {
                    dir.remove(target);
                    ++cleared.removed;
                }
            }
            dir.remove(mark);
            ++cleared.removed;
        }
        // Last: once these are gone, any marker left would make the commit look whole.
        for (const std::string& name : commit.fresh) {
            dir.remove(name);
            ++cleared.removed;
        }
    }
    if (cleared.restored + cleared.removed > 0) dir.sync();
    return cleared;
}

}  // namespace pwcli
