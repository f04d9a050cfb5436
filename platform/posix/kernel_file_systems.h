// The kernel's own file systems (procfs, sysfs, debugfs and the like).
#pragma once

namespace platform::detail {

// True when the open file lies on one of the kernel's own file systems,
// and when that cannot be told. Many of their files show as regular files,
// yet a read of one may wait on the kernel for as long as it likes: the
// kernel log until its next message, a process's file until that
// process's memory is free, an attribute until its driver answers. None of
// them is where a file that comes from outside belongs.
bool isOnKernelFileSystem(int fd);

}  // namespace platform::detail
