// The host's services by selector. Each part of the host adds the services
// of the selectors it answers (its serve… function); the callback the
// plug-in receives (loader/HostCallback) looks the selector up here. A
// selector no part serves is answered as the host answers a service it does
// not implement: eER_CallNotImplemented in the block, nothing else touched.
#pragma once

#include <array>
#include <utility>
#include <vector>

#include "PA_Interface.h"

namespace pwhost {

// Answers one request: reads the members its selector's service reads and
// writes its answer and fError.
using Service = void (*)(EngineBlock& block);

class Services {
public:
    // A selector is served by one part only.
    void add(short selector, Service service);
    void answer(short selector, EngineBlock& block) const {
        // The published selectors are all negative and small: a direct look-up.
        const unsigned index = static_cast<unsigned>(-static_cast<int>(selector));
        if (index < published_.size()) {
            if (Service service = published_[index]) return service(block);
        } else {
            for (const auto& [s, service] : others_)
                if (s == selector) return service(block);
        }
        block.fError = eER_CallNotImplemented;
    }

private:
    std::array<Service, 1024> published_{};
    std::vector<std::pair<short, Service>> others_;
};

}  // namespace pwhost
