// The desktop facts: language, capabilities, installed applications, instance identity.
#include "desktop/os/facts.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <thread>

#include <unistd.h>

#include "desktop/instance/instance.hpp"

namespace {

using namespace app_lib::desktop;
namespace fs = std::filesystem;

// Builds a lookup that reads from a fixed map in place of the real environment. The map is moved
// into the lambda, so the lookup stays valid after this function returns. An absent name gives
// nullopt, while a name set to "" gives an empty string, a difference the language cases below
// depend on.
os::EnvLookup env_of(std::map<std::string, std::string> vars)
{
    return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
        auto it = vars.find(std::string(name));
        if (it == vars.end())
            return std::nullopt;
        return it->second;
    };
}

TEST(SystemLanguage, FirstPreferredLanguage)
{
    struct Case {
        std::vector<std::string> preferred;
        const char* code;
    };
    // Only the first entry decides: {"fr-FR", "de"} gives "en" although German comes second. The
    // match is case-sensitive, so "ZH" falls back to "en", as do an empty list and the one-letter
    // "z".
    const Case cases[] = {
        {{"zh-Hant-TW"}, "zh"},
        {{"zh"}, "zh"},
        {{"zh_CN.UTF-8"}, "zh"},
        {{"de-CH"}, "de"},
        {{"de-AT"}, "de"},
        {{"de_DE.UTF-8", "zh"}, "de"},
        {{"fr-FR", "de"}, "en"},
        {{"ZH"}, "en"},
        {{"fr"}, "en"},
        {{}, "en"},
        {{"z"}, "en"},
        {{"C"}, "en"},
        {{"en_US"}, "en"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(os::language_of(c.preferred), c.code) << ::testing::PrintToString(c.preferred);
}

TEST(SystemLanguage, PreferredLanguagesFromTheEnvironmentAsGLibReadsThem)
{
    struct Case {
        std::map<std::string, std::string> env;
        std::vector<std::string> preferred;
    };
    // The order of precedence is LANGUAGE, LC_ALL, LC_MESSAGES, LANG. LANGUAGE alone holds a list
    // here: "de:en::fr" splits at the colons and the empty piece between the two is dropped,
    // leaving de, en, fr.
    const Case cases[] = {
        {{}, {}}, {{{"LANG", "de_DE.UTF-8"}}, {"de_DE.UTF-8"}},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR"}}, {"fr_FR"}},
        {{{"LANG", "de_DE"}, {"LC_MESSAGES", "fr_FR"}, {"LC_ALL", "zh_TW"}}, {"zh_TW"}},
        {{{"LANG", "de_DE"}, {"LC_ALL", "zh_TW"}, {"LANGUAGE", "de:en::fr"}}, {"de", "en", "fr"}},
        {{{"LANGUAGE", ""}, {"LC_ALL", ""}, {"LANG", "de_AT"}}, {"de_AT"}}, // empty values are skipped
    };
    for (const auto& c : cases)
        EXPECT_EQ(os::preferred_languages(env_of(c.env)), c.preferred);
    // Joins both steps: what the environment yields is fed to language_of, once with a match and
    // once with the fallback.
    EXPECT_EQ(os::language_of(os::preferred_languages(env_of({{"LANG", "de_DE.UTF-8"}}))), "de");
    EXPECT_EQ(os::language_of(os::preferred_languages(env_of({{"LANGUAGE", "ZH"}}))), "en");
}

TEST(Capabilities, TenKeysInOrderWithThisBuildsValues)
{
    auto j = os::to_json(os::capabilities());
    // Collected into a vector, so the order of the keys is checked as well as their names. The
    // expected order is not alphabetical, so the JSON object has to keep the order of insertion.
    std::vector<std::string> keys;
    for (auto& [k, v] : j.items())
        keys.push_back(k);
    EXPECT_EQ(keys,
        (std::vector<std::string> {"fileClipboard", "spellCheck", "trash", "webEval", "openMhtml", "webSaveFormat",
            "dropInPhysicalPixels", "dragInPage", "selfUpdate", "mediaRelay"}));
    EXPECT_EQ(j["webSaveFormat"], "html");
    EXPECT_EQ(j["openMhtml"], false);
    EXPECT_EQ(j["mediaRelay"], true); // media comes through the loopback relay on Linux
    EXPECT_EQ(os::os_name(), "linux");
}

// Gives each test two empty application folders, one standing for the user's and one for the
// system's, searched in the order of dirs().
class DesktopApp : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at the same time apart; the removal clears
        // what an earlier process with the same id may have left.
        root = fs::temp_directory_path() / ("varzo-facts-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "home/applications");
        fs::create_directories(root / "system/applications");
    }
    void TearDown() override { fs::remove_all(root); }
    // The temporary stream is closed at the end of the statement, so the file is complete before a
    // lookup follows.
    void touch(const fs::path& p) { std::ofstream(p) << "[Desktop Entry]\n"; }
    std::vector<fs::path> dirs() const { return {root / "home/applications", root / "system/applications"}; }
    fs::path root;
};

// The answer is the name as it was asked for, not the file name: "Codex" is found through
// codex.desktop, and "Open Code" through open-code.desktop, lower-cased with a hyphen for the
// space. When several names are installed, the order of the names decides, not that of the
// folders.
TEST_F(DesktopApp, FirstNameThatIsInstalled)
{
    EXPECT_EQ(os::desktop_app({"Claude"}, dirs()), std::nullopt);
    touch(root / "home/applications/Claude.desktop");
    EXPECT_EQ(os::desktop_app({"Claude"}, dirs()), "Claude"); // only under the home folder
    touch(root / "system/applications/codex.desktop");
    EXPECT_EQ(os::desktop_app({"Codex", "Claude"}, dirs()), "Codex"); // lower-cased file name
    EXPECT_EQ(os::desktop_app({"Claude", "Codex"}, dirs()), "Claude"); // the first name of the list
    fs::create_directories(root / "system/applications/Folder.desktop");
    EXPECT_EQ(os::desktop_app({"Folder"}, dirs()), std::nullopt); // a folder does not count
    touch(root / "system/applications/open-code.desktop");
    EXPECT_EQ(os::desktop_app({"Open Code"}, dirs()), "Open Code");
    // A folder that does not exist counts as one without applications and raises no error.
    EXPECT_EQ(os::desktop_app({"Claude"}, {root / "missing"}), std::nullopt);
}

TEST(ApplicationDirs, FreedesktopOrder)
{
    // With only HOME set, the user's folder is derived from it and the two standard system folders
    // follow.
    auto dirs = os::application_dirs(env_of({{"HOME", "/home/u"}}));
    EXPECT_EQ(dirs,
        (std::vector<fs::path> {
            "/home/u/.local/share/applications", "/usr/local/share/applications", "/usr/share/applications"}));
    // XDG_DATA_HOME takes the place of the folder under HOME, and XDG_DATA_DIRS that of the system
    // folders. The empty piece in "/a::/b" is skipped, so it yields just /a and /b.
    dirs = os::application_dirs(env_of({{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/d"}, {"XDG_DATA_DIRS", "/a::/b"}}));
    EXPECT_EQ(dirs, (std::vector<fs::path> {"/d/applications", "/a/applications", "/b/applications"}));
}

TEST(InstanceId, Format)
{
    // Both numbers are written in lower-case hex without padding: 255 becomes ff and 10 becomes a.
    // A negative second number counts as 0, and a large one keeps all its digits.
    EXPECT_EQ(instance::format_instance_id(255, 10), "iff-a");
    EXPECT_EQ(instance::format_instance_id(1, -5), "i1-0");
    EXPECT_EQ(instance::format_instance_id(0x1234, 0x17f00000000abcd), "i1234-17f00000000abcd");
}

TEST(InstanceId, SameTextForTheWholeProcess)
{
    std::string a, b;
    // Two threads may make the first call at the same moment, and both must still get the same
    // text. The results are read only after both joins.
    std::thread t1([&] { a = instance::app_instance_id(); });
    std::thread t2([&] { b = instance::app_instance_id(); });
    t1.join();
    t2.join();
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, instance::app_instance_id());
    char hex[32];
    // The dash belongs to the prefix, so the id must end right there: a process id of 0x12 matches
    // "i12-" but not "i123-".
    std::snprintf(hex, sizeof hex, "i%x-", static_cast<unsigned>(::getpid()));
    EXPECT_TRUE(a.starts_with(hex)) << a;
}

TEST(BootShown, RunsItsActionOnce)
{
    int runs = 0;
    // The counter would reach 2 if the second run() called the action again.
    os::OnceAction gate([&] { ++runs; });
    gate.run();
    gate.run();
    EXPECT_EQ(runs, 1);
    // The current moment is passed as the start, so the elapsed time expected below is 0 whole
    // milliseconds; the second call must not disturb it.
    os::boot_shown(std::chrono::steady_clock::now());
    os::boot_shown(std::chrono::steady_clock::now());
    EXPECT_EQ(os::boot_elapsed_ms(), 0);
}

}
