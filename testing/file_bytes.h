// Whole files for tests: what a test writes before it acts and reads back
// after.
#pragma once

#include <filesystem>
#include <string>

namespace test_support {

// The file's bytes; empty when it cannot be read.
std::string readBytes(const std::filesystem::path& path);

// Replaces the file with `bytes`, making its parent folders first.
void writeBytes(const std::filesystem::path& path, const std::string& bytes);

}  // namespace test_support
