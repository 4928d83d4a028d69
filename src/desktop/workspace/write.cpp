/*
 * Saves text or office content into a workspace file, either over a file that exists or as a new
 * file where one has vanished. `write_file` picks the path: `overwrite` demands a regular file and
 * hands the bytes to the atomic writer, while `recreate_file` demands that nothing is there and
 * writes the bytes itself. Both go through `check_content`, so the same extension and size rules
 * hold, and both finish those checks before they change anything on disk. No state is kept between
 * calls, and a refusal is answered as a `Code`.
 */
#include "desktop/workspace/write.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/paths.hpp"
#include "desktop/atomic/atomic.hpp"
#include "desktop/workspace/paths.hpp"
#include "desktop/workspace/read.hpp"
#include "desktop/workspace/walk.hpp"

namespace app_lib::desktop::workspace {
namespace fs = std::filesystem;

namespace {

// Entries are lower case and without a dot, because `kept_ext` compares them exactly with what
// `ascii_ext` returns. The counts asserted after the two lists must change together with the
// entries.
constexpr std::string_view kKeptText[] = {
    "md",
    "markdown",
    "txt",
    "csv",
    "py",
    "pyw",
    "js",
    "mjs",
    "cjs",
    "jsx",
    "ts",
    "mts",
    "cts",
    "tsx",
    "json",
    "jsonc",
    "sh",
    "bash",
    "zsh",
    "c",
    "h",
    "cpp",
    "cc",
    "cxx",
    "hpp",
    "hh",
    "hxx",
    "cs",
    "excalidraw",
    "html",
    "htm",
};

// The code view's extra grammars, in the interface's order.
constexpr std::string_view kHighlighted[] = {
    "1c",
    "abnf",
    "ada",
    "ado",
    "adoc",
    "ahk",
    "arcade",
    "arm",
    "armasm",
    "as",
    "autoit",
    "avrasm",
    "awk",
    "axapta",
    "basic",
    "bat",
    "batch",
    "bf",
    "bind",
    "bnf",
    "cal",
    "capnp",
    "ceylon",
    "clean",
    "clj",
    "cls",
    "cmake",
    "cmd",
    "coffee",
    "coq",
    "cos",
    "cr",
    "crm",
    "crmsh",
    "cson",
    "csp",
    "css",
    "d",
    "dart",
    "dcl",
    "delphi",
    "dfm",
    "diff",
    "django",
    "dns",
    "do",
    "dos",
    "dpr",
    "dts",
    "dust",
    "ebnf",
    "edn",
    "elixir",
    "elm",
    "erb",
    "erl",
    "erlang",
    "ex",
    "exs",
    "f90",
    "f95",
    "fix",
    "flix",
    "fs",
    "fsharp",
    "gams",
    "gauss",
    "gcode",
    "glsl",
    "gml",
    "gms",
    "go",
    "golang",
    "golo",
    "gql",
    "gradle",
    "graph",
    "groovy",
    "gss",
    "haml",
    "haxe",
    "hbs",
    "hs",
    "hsp",
    "hx",
    "hy",
    "hylang",
    "i7",
    "iced",
    "icl",
    "ini",
    "ino",
    "irb",
    "irpf90",
    "isbl",
    "java",
    "jinja",
    "jsp",
    "julia",
    "k",
    "kdb",
    "kotlin",
    "kt",
    "ktm",
    "kts",
    "ktx",
    "lasso",
    "latex",
    "ldif",
    "leaf",
    "less",
    "lisp",
    "llvm",
    "ls",
    "lsl",
    "lua",
    "m",
    "mak",
    "make",
    "matlab",
    "maxima",
    "mel",
    "mips",
    "mizar",
    "mk",
    "mkd",
    "mkdown",
    "ml",
    "mm",
    "mma",
    "monkey",
    "moo",
    "moon",
    "n1ql",
    "nginx",
    "nim",
    "nix",
    "nixos",
    "nsis",
    "nt",
    "objc",
    "ocaml",
    "p21",
    "pas",
    "pascal",
    "patch",
    "pcmk",
    "pde",
    "perl",
    "pf",
    "pgsql",
    "php",
    "pl",
    "pluto",
    "pm",
    "pony",
    "pp",
    "prolog",
    "proto",
    "ps1",
    "puppet",
    "pwsh",
    "pycon",
    "q",
    "qml",
    "qt",
    "r",
    "rb",
    "re",
    "rib",
    "rs",
    "rsl",
    "ruby",
    "rust",
    "sas",
    "scad",
    "scala",
    "scheme",
    "sci",
    "scilab",
    "scm",
    "scss",
    "smali",
    "sml",
    "sqf",
    "sql",
    "st",
    "stan",
    "stata",
    "step",
    "step21",
    "stp",
    "sty",
    "styl",
    "stylus",
    "sv",
    "svh",
    "swift",
    "tao",
    "tap",
    "tcl",
    "tex",
    "thor",
    "thrift",
    "tk",
    "toml",
    "tp",
    "twig",
    "v",
    "vala",
    "vb",
    "vbnet",
    "vbs",
    "vhdl",
    "vim",
    "wat",
    "wl",
    "wren",
    "x86asm",
    "xl",
    "xml",
    "xpath",
    "xq",
    "xqm",
    "xquery",
    "yaml",
    "yml",
    "zep",
    "zephir",
    "zone",
};
static_assert(std::size(kKeptText) == 31);
static_assert(std::size(kHighlighted) == 230);

// Expects an extension that is already lower-cased: "md" is found, "MD" is not.
bool kept_ext(std::string_view ext)
{
    return std::find(std::begin(kKeptText), std::end(kKeptText), ext) != std::end(kKeptText) ||
        std::find(std::begin(kHighlighted), std::end(kHighlighted), ext) != std::end(kHighlighted);
}

bool is_document(std::string_view name)
{
    // A name without an extension gives false, and so does an older format such as "doc".
    const auto ext = detail::ascii_ext(name);
    return ext && (*ext == "docx" || *ext == "xlsx" || *ext == "pptx");
}

// Kind and size rules for the written file.
std::expected<void, Code> check_content(std::string_view name, std::size_t size, WriteKind kind)
{
    if (kind == WriteKind::Text) {
        if (!is_kept_text(name)) {
            return std::unexpected(Code::NotText);
        }
        // `is_kept_text` has just proved that there is an extension, so `*ext` below is valid
        // without a test.
        const auto ext = detail::ascii_ext(name);
        const bool large = *ext == "excalidraw" || *ext == "html" || *ext == "htm";
        // A size equal to the limit still passes. Drawings and web pages are measured against the
        // larger limit, the other text types against the common one.
        if (size > (large ? kLargeTextLimit : kTextLimit)) {
            return std::unexpected(Code::TooLarge);
        }
        return {};
    }
    if (!is_document(name)) {
        return std::unexpected(Code::NotDocument);
    }
    if (size > kDocumentLimit) {
        return std::unexpected(Code::TooLarge);
    }
    return {};
}

auto overwrite(const fs::path& base, std::string_view name, std::string_view content, WriteKind kind)
    -> std::expected<void, Code>
{
    auto entry = own_entry(base, name);
    if (!entry) {
        return std::unexpected(from(entry.error()));
    }
    // `lstat` describes the entry itself, so a symbolic link is refused as NotFound even when it
    // leads to a regular file; folders are refused the same way.
    struct stat own { };
    if (::lstat(entry->c_str(), &own) != 0 || !S_ISREG(own.st_mode)) {
        return std::unexpected(Code::NotFound);
    }
    if (auto ok = check_content(name, content.size(), kind); !ok) {
        return ok;
    }
    if (kind == WriteKind::Text) {
        // Text is refused when nobody has a write bit: 0444 & 0222 is 0, while 0644 & 0222 leaves
        // 0200 and passes. This looks at the mode and not at the caller's rights. Documents skip
        // the test.
        struct stat st { };
        if (::stat(entry->c_str(), &st) == 0 && (st.st_mode & 0222) == 0) {
            return std::unexpected(Code::ReadOnly);
        }
    }
    if (!atomic::write_with(*entry, content, atomic::WriteMode::Normal)) {
        return std::unexpected(Code::WriteFailed);
    }
    return {};
}

// The first failed check decides the code, so a name that is already taken answers Exists even
// when its type or size would be refused as well.
auto recreate_file(const fs::path& base, std::string_view name, std::string_view content, WriteKind kind)
    -> std::expected<void, Code>
{
    // A NUL would cut the path short in the system calls, and a leading "/" would make `base /
    // name` drop the base.
    if (name.find('\0') != std::string_view::npos || name.starts_with('/')) {
        return std::unexpected(Code::Outside);
    }
    // Normal names and "." only; it must end in a file name.
    std::string_view last;
    // Steps through the parts between slashes; `<=` makes the end of the name count as a last,
    // possibly empty, part. "notes//x.md" gives "notes", "" and "x.md": the empty part is skipped
    // and `last` ends as "x.md".
    for (std::size_t i = 0; i <= name.size();) {
        const auto j = std::min(name.find('/', i), name.size());
        const auto part = name.substr(i, j - i);
        if (part == "..") {
            return std::unexpected(Code::Outside);
        }
        if (!part.empty()) {
            last = part;
        }
        i = j + 1;
    }
    // "a/." ends in "." and an empty name leaves `last` empty, so neither names a file.
    if (last.empty() || last == ".") {
        return std::unexpected(Code::Outside);
    }
    const fs::path target = base / fs::path(std::string(name));
    // `lstat` also succeeds on a link whose target is gone, so such a link counts as existing.
    struct stat st { };
    if (::lstat(target.c_str(), &st) == 0) {
        return std::unexpected(Code::Exists);
    }
    if (in_conversations(name)) {
        return std::unexpected(Code::Conversations);
    }
    if (auto ok = check_content(name, content.size(), kind); !ok) {
        return ok;
    }
    // The folder that would hold the file ("x.md/" names x.md too: its holder is the base).
    const fs::path holder = (target.has_filename() ? target : target.parent_path()).parent_path();
    // Happens when the base is empty and the name has no folder part.
    if (holder.empty()) {
        return std::unexpected(Code::Outside);
    }
    std::error_code ec;
    const fs::path canonical_base = fs::canonical(base, ec);
    if (ec) {
        return std::unexpected(Code::NoWorkspace);
    }
    // Climbs to the nearest folder that exists, since `canonical` needs a real path. With base
    // "/w", name "a/b/x.md" and just "/w/a" present, "/w/a/b" fails and "/w/a" is taken. Reaching
    // a path with nothing left to remove ends the climb.
    fs::path existing = holder;
    while (::stat(existing.c_str(), &st) != 0) {
        if (!existing.has_relative_path()) {
            return std::unexpected(Code::Outside);
        }
        existing = existing.parent_path();
    }
    const fs::path canonical_existing = fs::canonical(existing, ec);
    if (ec) {
        return std::unexpected(Code::NotFound);
    }
    // Both paths have their links resolved, so a folder link inside the base that leads elsewhere
    // is caught. This must come before `create_directories`, which would otherwise make folders on
    // the far side of the link.
    if (!base::is_under(canonical_existing.native(), canonical_base.native())) {
        return std::unexpected(Code::Outside);
    }
    fs::create_directories(holder, ec);
    if (ec) {
        return std::unexpected(Code::WriteFailed);
    }
    // O_EXCL decides at the moment of creation: a file that appeared after the `lstat` above gives
    // EEXIST and is left untouched. The umask narrows 0666.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        return std::unexpected(errno == EEXIST ? Code::Exists : Code::WriteFailed);
    }
    // `write` may take fewer bytes than asked: after 4 of 10, the next round offers the 6 from
    // offset 4. An interrupted call is repeated, and empty content skips the loop and leaves an
    // empty file.
    std::size_t done = 0;
    bool failed = false;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            failed = true;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // `close` stands first so that it runs even after a failed write; it can also report a late
    // write error itself.
    failed = (::close(fd) != 0) || failed;
    if (failed) {
        // An incomplete file would pass for the saved one: take it away again.
        ::unlink(target.c_str());
        return std::unexpected(Code::WriteFailed);
    }
    return {};
}

}

// The last extension counts: "A.MD" is accepted through "md", while ".md" has no extension here
// because its dot is the first character.
bool is_kept_text(std::string_view name)
{
    const auto ext = detail::ascii_ext(name);
    return ext && kept_ext(*ext);
}

auto write_file(const fs::path& base, std::string_view name, std::string_view content, WriteKind kind, bool recreate)
    -> std::expected<void, Code>
{
    return recreate ? recreate_file(base, name, content, kind) : overwrite(base, name, content, kind);
}

}
