#pragma once
// Records that cross from the directory task to its neighbours.
#include <cstddef>
#include <deque>
#include <filesystem>
#include <mutex>
#include <tuple>
#include <vector>

// directory, fileToShow (the full path of the image to select; empty for none)
using DirRequest = std::tuple<std::filesystem::path, std::filesystem::path>;

// dirReqID, the image paths of the published listing (index i is image i)
using ImagePathList = std::tuple<std::size_t, std::vector<std::filesystem::path>>;

// A shared queue (or published value) and the mutex that guards it, handed by
// its owner to the component on the other side.
using QueueAndMutex = std::tuple<void*, std::mutex*>;
