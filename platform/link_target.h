// Whether a symbolic link inside a folder tree points somewhere inside that
// tree. The launcher refuses payload links that do not; the packager
// refuses to make packages holding them.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// True when `target`, read from a link that lies `depth` folders below the
// top of the tree, stays inside the tree: it is relative, climbs ("..")
// only at its start and no higher than the link's own depth, and then only
// descends. A ".." after a component is refused even where it would stay
// inside, because that component may itself be a link to anywhere.
bool linkTargetStaysInside(std::string_view target, std::size_t depth);

}  // namespace platform
