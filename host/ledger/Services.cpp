/*
 * Files each service under its negated selector, or in a list when that falls outside the table.
 */
#include "ledger/Services.h"

#include <stdexcept>
#include <string>

namespace pwhost {

void Services::add(short selector, Service service) {
    // Selector -5 gives index 5; a positive one wraps to a huge value and goes to others_.
    const unsigned index = static_cast<unsigned>(-static_cast<int>(selector));
    Service* slot = nullptr;
    if (index < published_.size()) {
        slot = &published_[index];
    } else {
        for (auto& [s, existing] : others_)
            if (s == selector) slot = &existing;
        if (!slot) slot = &others_.emplace_back(selector, nullptr).second;
    }
    if (*slot) throw std::logic_error("selector " + std::to_string(selector) + " served twice");
    *slot = service;
}

}  // namespace pwhost
