// The system's processes as /proc lists them: who is whose parent and in
// which process group, which is all that is needed to find what a program
// started, wherever it went. Private to the Linux implementation.
#pragma once

#include <sys/types.h>

#include <vector>

namespace platform::detail {

struct ProcessEntry {
    pid_t pid = 0;
    pid_t parent = 0;
    pid_t group = 0;
    // Ended and not yet reaped: nothing runs any more.
    bool zombie = false;
    // Stopped by a signal or a tracer: nothing runs until it is continued.
    bool stopped = false;
    // Waiting in the kernel, uninterruptibly (state D): for a disk, or for a
    // child it started with vfork to run a program or end.
    bool uninterruptible = false;
    // Has run no program of its own since it was forked (still the copy of
    // its parent that fork or vfork made).
    bool forkedWithoutProgram = false;
};

// Every process /proc shows now. A process that ends while the list is
// read may be missing or listed; one that starts may be missing.
std::vector<ProcessEntry> listProcesses();

// This process's children, ended ones included, as its threads' children
// files list them, or where the kernel keeps none, as listProcesses()
// shows them. Unlike the whole list, this one misses no child: a child
// stays one until it is reaped, whatever it forks meanwhile.
std::vector<pid_t> listOwnChildren();

// Whether a process other than this one that has not ended is in process
// group `group`, as the list shows it now.
bool groupHasOthers(pid_t group);

// Whether nothing of process group `group` runs, as the list shows it now:
// each of its processes has stopped or ended, or waits in vfork for a child
// that stopped before it ran its program (a shell's child, suspended with
// its group just after the shell started it) and so cannot run until that
// child is continued.
bool groupIsStopped(pid_t group);

}  // namespace platform::detail
