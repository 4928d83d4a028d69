/*
 * Fills the application manifest from constants and holds the parsers for its version and
 * development URL. Both parsers move a position through the text with parse_number() and throw at
 * the first malformed piece, so a bad constant stops build_manifest() instead of giving a partial
 * manifest. The default icon is computed pixel by pixel, and the updater settings become a JSON
 * object that plugin_settings() finds by name.
 */
#include "lib/manifest.hpp"

#include <cmath>
#include <stdexcept>

#include "base/app_dirs.hpp"

namespace app_lib {

namespace {

// Reads decimal digits from pos and leaves pos on the first character after them, which the
// callers check next. At least one digit is required; "0" passes and "01" is refused.
std::uint64_t parse_number(const std::string& text, std::size_t& pos)
{
    if (pos >= text.size() || text[pos] < '0' || text[pos] > '9')
        throw std::invalid_argument("malformed version: " + text);
    if (text[pos] == '0' && pos + 1 < text.size() && text[pos + 1] >= '0' && text[pos + 1] <= '9')
        throw std::invalid_argument("leading zero in version: " + text);
    std::uint64_t v = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
        v = v * 10 + std::uint64_t(text[pos++] - '0');
    return v;
}

WindowIcon draw_icon()
{
    // A ring with a gold dot, on transparency.
    WindowIcon icon {};
    for (std::size_t y = 0; y < kIconSide; ++y) {
        for (std::size_t x = 0; x < kIconSide; ++x) {
            // Adding 0.5 measures from the pixel's centre. Pixel (24, 17) has cx 9.5 and cy 0.5,
            // so r is about 9.51 and it lies in the ring.
            double cx = double(x) + 0.5 - 15.0, cy = double(y) + 0.5 - 17.0;
            double r = std::sqrt(cx * cx + cy * cy);
            double dx = double(x) + 0.5 - 24.0, dy = double(y) + 0.5 - 8.0;
            auto* p = &icon[(y * kIconSide + x) * 4];
            // The dot is tested first because it overlaps the ring: pixel (22, 10) is about 9.92
            // from the ring's centre but only 2.92 from the dot's, and comes out gold. Pixels in
            // neither shape keep the zeros of the initialiser and stay transparent.
            if (std::sqrt(dx * dx + dy * dy) <= 4.5) {
                p[0] = 0xff, p[1] = 0xd6, p[2] = 0x33, p[3] = 0xff;
            } else if (r >= 8.0 && r <= 11.5) {
                p[0] = 0x1a, p[1] = 0x1e, p[2] = 0x27, p[3] = 0xff;
            }
        }
    }
    return icon;
}

}

SemVer parse_semver(const std::string& text)
{
    SemVer v;
    std::size_t pos = 0;
    v.major = parse_number(text, pos);
    // The increment in the condition steps over the dot, so the next number starts right behind
    // it.
    if (pos >= text.size() || text[pos++] != '.')
        throw std::invalid_argument("malformed version: " + text);
    v.minor = parse_number(text, pos);
    if (pos >= text.size() || text[pos++] != '.')
        throw std::invalid_argument("malformed version: " + text);
    v.patch = parse_number(text, pos);
    if (pos < text.size() && text[pos] == '-') {
        auto end = text.find('+', pos);
        // In "1.2.3-rc.1+7" pos is 5 and end is 10, so four characters, "rc.1", are taken and pos
        // moves to the "+".
        v.pre = text.substr(pos + 1, end == std::string::npos ? std::string::npos : end - pos - 1);
        if (v.pre.empty())
            throw std::invalid_argument("empty pre-release: " + text);
        pos = end == std::string::npos ? text.size() : end;
    }
    // Anything left must be a "+" with at least one character after it. The build text is not
    // examined further and is not stored.
    if (pos < text.size() && (text[pos] != '+' || pos + 1 == text.size()))
        throw std::invalid_argument("malformed version: " + text);
    return v;
}

DevServerUrl parse_dev_url(const std::string& text)
{
    DevServerUrl url;
    auto sep = text.find("://");
    if (sep == std::string::npos || sep == 0)
        throw std::invalid_argument("malformed URL: " + text);
    url.scheme = text.substr(0, sep);
    auto rest = text.substr(sep + 3);
    if (auto slash = rest.find('/'); slash != std::string::npos)
        rest = rest.substr(0, slash);
    auto colon = rest.rfind(':');
    if (colon == std::string::npos || colon == 0)
        throw std::invalid_argument("URL without host and port: " + text);
    url.host = rest.substr(0, colon);
    std::size_t pos = colon + 1;
    auto port = parse_number(rest, pos);
    // Digits must run to the end of rest, so "1420x" is refused.
    if (pos != rest.size() || port > 65535)
        throw std::invalid_argument("malformed port: " + text);
    url.port = int(port);
    return url;
}

const nlohmann::ordered_json& AppManifest::plugin_settings(const std::string& name) const
{
    // Static because the function returns a reference, which must stay valid after the call when
    // the name is not found.
    static const nlohmann::ordered_json none;
    auto it = plugins.find(name);
    return it == plugins.end() ? none : *it;
}

AppManifest build_manifest(framework::AssetTable assets)
{
    AppManifest m;
    m.product = {"Varzo", "0.1.31", std::string(base::kAppIdentifier)};
    m.build = {parse_dev_url("http://localhost:1420"), "../dist"};
    m.packaging = {
        {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"}, "1",
        "10.13", "15.0"};

    framework::WindowDefinition main;
    main.label = "main";
    main.url = "index.html";
    main.title = "Varzo";
    main.size = {1632, 1020};
    main.min_size = framework::LogicalSize {880, 600};
    main.center = true;
    main.prevent_overflow = framework::LogicalSize {76, 62};
    main.title_bar_style = framework::TitleBarStyle::Overlay;
    main.hidden_title = true;
    main.traffic_light_position = framework::LogicalPosition {16, 22};
    main.background_color = framework::Rgba {245, 247, 250, 255};
    m.windows.push_back(std::move(main));

    auto deployment = updater_deployment();
    nlohmann::ordered_json updater = nlohmann::ordered_json::object();
    updater["endpoints"] = nlohmann::ordered_json::array({deployment.endpoint});
    updater["pubkey"] = deployment.pubkey;
    updater["requireSignedVersion"] = true;
    m.plugins = nlohmann::ordered_json::object();
    m.plugins["updater"] = std::move(updater);

    m.package = {"Varzo", "0.1.31", parse_semver("0.1.31"), "Varzo",
        "Varzo \u2014 local-first LLM-conversation internalization wiki", "app"};
    m.default_icon = draw_icon();
    m.assets = std::move(assets);
    return m;
}

}
