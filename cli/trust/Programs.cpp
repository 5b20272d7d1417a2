/*
 * Condenses a finished run into one line for an error message, the exit status first and then the
 * end of its output.
 */
#include "Programs.h"

namespace pwcli {

std::string outputTail(const ProgramRun& run) {
    constexpr size_t kShown = 400;
    std::string text = run.output;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    // The end is kept, cut by bytes.
    if (text.size() > kShown) text = "..." + text.substr(text.size() - kShown);
    for (char& c : text)
        if (c == '\n') c = ' ';
    std::string said = run.ended ? "exit status " + std::to_string(run.status) : "it did not end by itself";
    return text.empty() ? said : said + ": " + text;
}

}  // namespace pwcli
