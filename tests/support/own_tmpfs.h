#pragma once
// A file system of `bytes` mounted on `dir` for this process alone: a tmpfs
// in a mount namespace of its own (as root of a user namespace of its own
// where the process may not make one), which nothing outside sees and which
// ends with the process. For a forked child only. False where the system
// refuses it.
#include <cstddef>
#include <filesystem>

bool mountOwnTmpfs(const std::filesystem::path& dir, std::size_t bytes);
