// Long answers' memory files: exactly one list, sealed, whether written into a file made ready
// ahead or into a fresh one; a file made ready is taken once.

#include <gtest/gtest.h>

#include "framework/mapped_texts.hpp"
#include "framework/mapped_texts_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

using namespace app_lib::framework;

namespace {

using Texts = std::vector<std::string>;

// The list a file holds, read as the web process reads it; nothing when it is not one list.
std::optional<Texts> read_back(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size <= 0)
        return std::nullopt;
    const auto size = static_cast<std::size_t>(st.st_size);
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED)
        return std::nullopt;
    auto texts = read_mapped_texts({static_cast<const std::uint8_t*>(data), size});
    std::optional<Texts> out;
    if (texts)
        out = Texts(texts->begin(), texts->end());
    ::munmap(data, size);
    return out;
}

ino_t inode(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? st.st_ino : 0;
}

// The inodes of this process's open answer files.
std::set<ino_t> answer_files()
{
    std::set<ino_t> out;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return out;
    while (auto* entry = ::readdir(dir)) {
        const std::string path = std::string("/proc/self/fd/") + entry->d_name;
        char target[256] = {};
        const auto n = ::readlink(path.c_str(), target, sizeof target - 1);
        struct stat st {};
        if (n > 0 && std::string(target, std::size_t(n)).starts_with("/memfd:varzo-answer") &&
            ::stat(path.c_str(), &st) == 0)
            out.insert(st.st_ino);
    }
    ::closedir(dir);
    return out;
}

Texts list_of(std::size_t bytes)
{
    return {"[{\"columns\":[\"a\"]}]", std::string(bytes / 2, 'x'), "", std::string("a\0b", 3), std::string(bytes / 2, 'y')};
}

}

TEST(MappedTextsFile, HoldsExactlyTheListSealedWhateverFileItTook)
{
    const struct {
        const char* name;
        std::size_t ready; // made ready before the write; 0: none
        std::size_t list;
    } cases[] = {
        {"no file ready", 0, 200'000},
        {"a ready file far larger", 2'000'000, 70'000},
        {"a ready file of the list's very size", mapped_texts_size(list_of(300'000)), 300'000},
        {"a ready file too small", 1000, 500'000},
        {"a size over the limit is not made ready", kReadyLimit + 1, 100'000},
    };
    for (const auto& c : cases) {
        if (c.ready)
            ready_mapped_texts_file(c.ready);
        const auto texts = list_of(c.list);
        auto fd = write_mapped_texts_file(texts);
        ASSERT_TRUE(fd) << c.name;
        EXPECT_EQ(read_back(fd.get()), texts) << c.name;
        struct stat st {};
        ASSERT_EQ(::fstat(fd.get(), &st), 0);
        EXPECT_EQ(std::size_t(st.st_size), mapped_texts_size(texts)) << c.name;
        const int seals = ::fcntl(fd.get(), F_GET_SEALS);
        EXPECT_EQ(seals & (F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE),
            F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE)
            << c.name;
        EXPECT_EQ(::write(fd.get(), "z", 1), -1) << c.name;
        EXPECT_EQ(::ftruncate(fd.get(), 10), -1) << c.name;
    }
}

TEST(MappedTextsFile, AReadyFileIsTakenOnceAndOnlyWhenLargeEnough)
{
    // Whatever an earlier test left ready goes first: any ready file holds a short list.
    auto drained = write_mapped_texts_file({"a"});
    ASSERT_TRUE(drained);
    const auto before = answer_files();

    ready_mapped_texts_file(1'000'000);
    auto now = answer_files();
    std::set<ino_t> made;
    for (auto ino : now)
        if (!before.contains(ino))
            made.insert(ino);
    ASSERT_EQ(made.size(), 1u);
    const ino_t ready = *made.begin();

    // A larger list than it holds gets a fresh file and leaves it ready.
    auto large = write_mapped_texts_file(list_of(1'200'000));
    ASSERT_TRUE(large);
    EXPECT_NE(inode(large.get()), ready);
    EXPECT_TRUE(answer_files().contains(ready));

    // Asking again for no more than it holds keeps it.
    ready_mapped_texts_file(900'000);
    auto first = write_mapped_texts_file(list_of(800'000));
    ASSERT_TRUE(first);
    EXPECT_EQ(inode(first.get()), ready);
    EXPECT_EQ(read_back(first.get()), list_of(800'000));

    auto second = write_mapped_texts_file(list_of(800'000));
    ASSERT_TRUE(second);
    EXPECT_NE(inode(second.get()), ready);
    EXPECT_EQ(read_back(second.get()), list_of(800'000));
    EXPECT_EQ(read_back(first.get()), list_of(800'000));
}

TEST(MappedTextsFile, NoFileForMoreTextsThanAReaderTakes)
{
    EXPECT_FALSE(write_mapped_texts_file(Texts(kMappedTextsMax + 1)));
}
