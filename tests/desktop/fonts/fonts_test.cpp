/*
 * Checks how the list of system fonts is built from a lookup by PostScript name, and how a font
 * file is then read back only through that list. The first test gives the builder a fake lookup
 * over files in a temporary directory and later deletes one of them to see the read fail. The
 * second asks fontconfig itself, pointed at a private configuration by an environment variable
 * that is put back before the results are checked.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include <fontconfig/fontconfig.h>

#include "desktop/fonts/fonts.hpp"
#include "desktop/os/fonts.hpp"
#include "support/temp_dir.hpp"

namespace fonts = app_lib::desktop::fonts;
using varzo_test::write_file;

namespace {

TEST(Fonts, ListWithDefaultsFromTheFirstFamilyFound)
{
    varzo_test::TempDir dir;
    std::map<std::string, std::string> installed;
    for (const auto* name :
        {"SourceHanSansSC-Regular", "SourceHanSansSC-Bold", "NotoSansCJKjp-Regular", "NotoSansCJKtc-Bold"}) {
        write_file(dir / (std::string(name) + ".otf"), name);
        installed[name] = (dir / (std::string(name) + ".otf")).string();
    }
    // The lookup answers this name, but nothing is written at that path, so no kr row may appear
    // in the list.
    installed["NotoSansCJKkr-Regular"] = (dir / "removed.otf").string();
    auto list = fonts::build_list([&](std::string_view ps) -> std::optional<std::string> {
        auto it = installed.find(std::string(ps));
        return it == installed.end() ? std::nullopt : std::optional(it->second);
    });
    std::vector<std::string> rows;
    for (const auto& f : list) {
        rows.push_back(f.script + " " + f.key + (f.bold ? " bold " : " ") + *f.face);
    }
    // Default rows follow the named ones and reuse their faces: tc was found only in bold, so it
    // gets only a bold default.
    EXPECT_EQ(rows,
        std::vector<std::string>({"sc sourcehan SourceHanSansSC-Regular", "sc sourcehan bold SourceHanSansSC-Bold",
            "tc noto bold NotoSansCJKtc-Bold", "ja noto NotoSansCJKjp-Regular", "sc default SourceHanSansSC-Regular",
            "sc default bold SourceHanSansSC-Bold", "tc default bold NotoSansCJKtc-Bold",
            "ja default NotoSansCJKjp-Regular"}));
    EXPECT_EQ(fonts::to_json(list[0]).dump(),
        R"({"script":"sc","key":"sourcehan","bold":false,"path":")" + installed["SourceHanSansSC-Regular"] +
            R"(","index":null,"face":"SourceHanSansSC-Regular"})");

    auto bytes = fonts::read_system_font(list, installed["NotoSansCJKjp-Regular"]);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "NotoSansCJKjp-Regular");
    write_file(dir / "other.otf", "x");
    // The file exists, yet its path is not in the list, which gives a different error from a
    // listed file that has since been deleted.
    EXPECT_EQ(fonts::read_system_font(list, (dir / "other.otf").string()).error(), "notSystemFont");
    std::filesystem::remove(installed["NotoSansCJKjp-Regular"]);
    EXPECT_EQ(fonts::read_system_font(list, installed["NotoSansCJKjp-Regular"]).error(), "notFound");
}

// The real lookup against a test configuration holding one copy of the Noto CJK collection.
TEST(Fonts, FontconfigFindsFacesExactlyByPostscriptName)
{
    const std::filesystem::path noto = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
    if (!std::filesystem::exists(noto)) {
        GTEST_SKIP() << "fonts-noto-cjk is not installed";
    }
    varzo_test::TempDir dir;
    std::filesystem::create_directories(dir / "fonts");
    std::filesystem::create_symlink(noto, dir / "fonts" / "NotoSansCJK-Regular.ttc");
    write_file(dir / "fonts.conf",
        "<?xml version=\"1.0\"?><fontconfig><dir>" + (dir / "fonts").string() + "</dir><cachedir>" +
            (dir / "cache").string() + "</cachedir></fontconfig>");
    const char* saved = std::getenv("FONTCONFIG_FILE");
    ::setenv("FONTCONFIG_FILE", (dir / "fonts.conf").c_str(), 1);
    // fontconfig keeps the configuration it has loaded, so the changed variable has no effect
    // until this call.
    FcInitReinitialize();
    auto found = app_lib::desktop::os::font_file("NotoSansCJKsc-Regular");
    auto lower = app_lib::desktop::os::font_file("notosanscjksc-regular");
    auto bold = app_lib::desktop::os::font_file("NotoSansCJKsc-Bold");
    if (saved) {
        ::setenv("FONTCONFIG_FILE", saved, 1);
    } else {
        ::unsetenv("FONTCONFIG_FILE");
    }
    FcInitReinitialize();
    // The earlier configuration is back by now, so an assertion that ends the test here does not
    // disturb later tests.
    ASSERT_TRUE(found);
    EXPECT_EQ(std::filesystem::path(*found).filename(), "NotoSansCJK-Regular.ttc");
    EXPECT_EQ(lower, std::nullopt);
    // Only the Regular collection is in the directory; a missing face must give nothing, not the
    // closest match.
    EXPECT_EQ(bold, std::nullopt);
}

}
