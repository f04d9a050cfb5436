// A process forked from the one that loaded this code.
//
// fork copies the whole memory of a process but only the thread that
// called it. The child has none of the other threads (a library's worker
// among them), shares the parent's open descriptors, and finds every lock
// as it was at that instant: one that another thread held then stays held
// for good, since its owner does not exist in the child. Windows has no
// fork.
#pragma once

namespace platform {

// True in a process forked from the one this module was loaded into (in a
// program: the one that started). Such a process must take none of the
// layer's locks and wait for none of its threads.
bool isForkedChild();

}  // namespace platform
