// The package file's integrity: its embedded signature or its recorded
// length.
#pragma once

#include <cstdint>
#include <string>

#include "platform/module.h"
#include "platform/window.h"

namespace pakbin {

inline constexpr uint64_t kUnreadableFileSize = ~uint64_t{0};

// The file's size; all bits set when it cannot be read.
uint64_t packageFileSize(const std::wstring& path);

// 1 when the file carries an embedded signature that verifies and whose
// signer is trusted.
int hasEmbeddedSignature(const std::wstring& path);

// 1 when the package file's size equals the length recorded in BIN_LEN;
// otherwise logs the refusal (and shows it unless silent) and gives 0.
int checkPackageLength(platform::WindowHandle window, bool silent);
// The same for another module: its own BIN_LEN against its own file.
int checkPackageLength(const platform::Module& instance, platform::WindowHandle window,
                       bool silent);

// The check the update run makes before unpacking anything: the signature,
// failing that the recorded length. 1 when the package passes.
int checkPackage(platform::WindowHandle window, bool silent);
int checkPackage(const platform::Module& instance, platform::WindowHandle window, bool silent);

}  // namespace pakbin
