// The Linux parts of the login-shell facts.
#include "desktop/os/login_shell.hpp"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace app_lib::desktop::os::login_shell {

namespace {
bool is_file(const std::string& p)
{
    std::error_code ec;
    return !p.empty() && fs::is_regular_file(p, ec);
}
}

std::string default_login_shell()
{
    // "/bin/zsh", then the account's shell, then "/bin/sh".
    if (is_file("/bin/zsh"))
        return "/bin/zsh";
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(static_cast<std::size_t>(size > 0 ? size : 16384));
    passwd pw {};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_shell) {
        const std::string shell = found->pw_shell;
        if (is_file(shell))
            return shell;
    }
    return "/bin/sh";
}

fs::path pnpm_default(const fs::path&, const fs::path& data_dir)
{
    // pnpm's own default on Linux is $XDG_DATA_HOME/pnpm (the macOS one is ~/Library/pnpm).
    return data_dir / "pnpm";
}

}
