/*
 * Defines RunState's special members here, where ManifestMapper is complete, and the single lazily
 * built process-wide instance.
 */
#include "pakbin/run_state.h"

#include "pakbin/manifest_mapper.h"

namespace pakbin {

RunState::RunState() = default;
RunState::~RunState() = default;
RunState::RunState(RunState&&) noexcept = default;
RunState& RunState::operator=(RunState&&) noexcept = default;

RunState& runState()
{
    static RunState state;
    return state;
}

}  // namespace pakbin
