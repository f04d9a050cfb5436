/*
 * Decides whether a relative link target, read in a folder `depth` levels below the top, stays
 * inside it.
 */
#include "platform/link_target.h"

namespace platform {

bool linkTargetStaysInside(std::string_view target, std::size_t depth)
{
    if (target.empty() || target.front() == '/') {
        return false;
    }
    std::size_t climbs = 0;
    bool descended = false;
    while (!target.empty()) {
        const std::size_t slash = target.find('/');
        const std::string_view component = target.substr(0, slash);
        target.remove_prefix(slash == std::string_view::npos ? target.size() : slash + 1);
        if (component.empty() || component == ".") {
            continue;
        }
        if (component == "..") {
            // ".." is allowed only before the first named component, so "../b" passes at depth 1
            // but "a/.." is refused.
            if (descended) {
                return false;
            }
            ++climbs;
        } else {
            descended = true;
        }
    }
    return climbs <= depth;
}

}  // namespace platform
