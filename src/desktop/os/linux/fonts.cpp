/*
 * Finds the file of an installed font by its exact PostScript name, asking fontconfig for
 * candidates and comparing each name again.
 */
#include "desktop/os/fonts.hpp"

#include <memory>
#include <mutex>

#include <fontconfig/fontconfig.h>

namespace app_lib::desktop::os {

std::optional<std::string> font_file(std::string_view postscript_name)
{
    // One lock covers FcInit and the whole query, so calls from several threads run one after
    // another.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (FcInit() == FcFalse) {
        return std::nullopt;
    }
    const std::string name(postscript_name);
    std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(), FcPatternDestroy);
    FcPatternAddString(pattern.get(), FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8*>(name.c_str()));
    // Listed patterns carry only the properties named here, so both strings read in the loop have
    // to be requested.
    std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> objects(
        FcObjectSetBuild(FC_FILE, FC_POSTSCRIPT_NAME, nullptr), FcObjectSetDestroy);
    std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> set(
        FcFontList(nullptr, pattern.get(), objects.get()), FcFontSetDestroy);
    if (!set) {
        return std::nullopt;
    }
    for (int i = 0; i < set->nfont; ++i) {
        FcChar8* found = nullptr;
        FcChar8* file = nullptr;
        // FcFontList matches names case-insensitively; the lookup is exact.
        if (FcPatternGetString(set->fonts[i], FC_POSTSCRIPT_NAME, 0, &found) == FcResultMatch &&
            name == reinterpret_cast<const char*>(found) &&
            FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch) {
            // Copied into a std::string because the characters belong to the font set, which is
            // destroyed on return.
            return std::string(reinterpret_cast<const char*>(file));
        }
    }
    return std::nullopt;
}

}
