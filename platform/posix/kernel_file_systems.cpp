/*
 * Tells whether an open descriptor lies on one of a fixed list of kernel file systems. It compares
 * the type number from fstatfs with a table of magic numbers. A failed fstatfs counts as such a
 * file system.
 */
#include "platform/posix/kernel_file_systems.h"

#include <linux/magic.h>
#include <sys/vfs.h>

#include <algorithm>
#include <array>

namespace platform::detail {

namespace {

// configfs, whose number the system's header does not carry.
constexpr unsigned long kConfigFsMagic = 0x62656570;

// The array's size must match the number of entries, 15 here, or the remaining slots would be
// zero.
constexpr std::array<unsigned long, 15> kKernelFileSystems = {
    PROC_SUPER_MAGIC, SYSFS_MAGIC,        DEBUGFS_MAGIC,       TRACEFS_MAGIC,  SECURITYFS_MAGIC,
    kConfigFsMagic,   CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC, BPF_FS_MAGIC,   PSTOREFS_MAGIC,
    EFIVARFS_MAGIC,   SELINUX_MAGIC,      SMACK_MAGIC,         BINFMTFS_MAGIC, RDTGROUP_SUPER_MAGIC,
};

}  // namespace

bool isOnKernelFileSystem(int fd)
{
    struct statfs info {};
    if (fstatfs(fd, &info) != 0) {
        // Failure answers true, so a file whose file system cannot be told is refused like a
        // kernel one.
        return true;
    }
    const auto type = static_cast<unsigned long>(info.f_type);
    return std::find(kKernelFileSystems.begin(), kKernelFileSystems.end(), type) !=
           kKernelFileSystems.end();
}

}  // namespace platform::detail
