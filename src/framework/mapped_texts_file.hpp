#pragma once
// Text lists written into sealed memory files (the layout of framework/mapped_texts.hpp), as long
// answers go to an app window's web process. Any thread.
//
// A fresh memory file's pages are allocated (and zeroed) as the list is written into it: 0.3-0.4
// ms of a 1 MB answer's path. After an answer has gone, the file for the next one is made and its
// pages allocated ahead (`ready_mapped_texts_file`), off that path: the next list is only copied
// into it.

#include <cstddef>
#include <string>
#include <vector>

#include "base/unique_fd.hpp"

namespace app_lib::framework {

// The list in a memory file of exactly its size, sealed against writing, growing and shrinking
// (and against further seals); none when no file can be made or the list has more texts than a
// reader takes. The file made ready ahead is taken when it is large enough, and only once.
[[nodiscard]] base::UniqueFd write_mapped_texts_file(const std::vector<std::string>& texts);

// Makes a file ready for a next list of up to `size` bytes (header included), unless one at least
// that large is ready. Sizes over kReadyLimit are not made ready: their file is made as they come.
inline constexpr std::size_t kReadyLimit = 4 * 1024 * 1024;
void ready_mapped_texts_file(std::size_t size);

// The bytes a list takes in its file.
[[nodiscard]] std::size_t mapped_texts_size(const std::vector<std::string>& texts);

}
