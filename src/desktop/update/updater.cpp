/*
 * Finds, downloads and installs a newer release. check() fetches the feed and read_release() picks
 * the entry for the target and compares its version with the running one. The caller then passes
 * the Release it got to download_and_install(), which fetches the archive into memory, verifies
 * its signature and only then hands it to the installer. Both go through get(), which sets up a
 * separate curl handle for each request, so the updater holds nothing but its configuration
 * between calls. Errors travel back as text.
 */
#include "desktop/update/updater.hpp"

#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json.hpp"
#include "desktop/os/install.hpp"
#include "desktop/update/signature.hpp"

namespace app_lib::desktop::update {

namespace {

struct Version {
    std::uint64_t major {0}, minor {0}, patch {0};
    std::vector<std::string> pre;
};

// Accepts "0" and "10" but not "", "01" or a sign. The limit of 19 digits keeps the sum below from
// overflowing: nineteen nines are about 1.0e19, and 64 bits hold about 1.8e19.
std::optional<std::uint64_t> number(std::string_view text)
{
    if (text.empty() || (text.size() > 1 && text.front() == '0') || text.size() > 19)
        return std::nullopt;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + std::uint64_t(c - '0');
    }
    return v;
}

// Keeps empty pieces, so "1..2" gives "1", "" and "2", and the callers can reject the gap. The
// pieces are views into `text` and live no longer than its characters.
std::vector<std::string_view> split(std::string_view text, char sep)
{
    std::vector<std::string_view> out;
    std::size_t at = 0;
    for (;;) {
        auto end = text.find(sep, at);
        out.push_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        if (end == std::string_view::npos)
            return out;
        at = end + 1;
    }
}

std::optional<Version> parse_version(std::string_view text)
{
    if (text.starts_with('v'))
        text.remove_prefix(1);
    // Build metadata goes first because it may hold a hyphen: in "1.2.3+a-b" the search below
    // would otherwise find a pre-release. Without a '+', find() gives npos and the whole text
    // stays.
    text = text.substr(0, text.find('+'));
    Version v;
    // The first hyphen starts the pre-release and later ones belong to it: "1.0.0-rc-1" has the
    // single identifier "rc-1".
    auto dash = text.find('-');
    if (dash != std::string_view::npos) {
        for (auto id : split(text.substr(dash + 1), '.')) {
            if (id.empty())
                return std::nullopt;
            v.pre.emplace_back(id);
        }
        text = text.substr(0, dash);
    }
    auto parts = split(text, '.');
    if (parts.size() != 3)
        return std::nullopt;
    auto a = number(parts[0]), b = number(parts[1]), c = number(parts[2]);
    if (!a || !b || !c)
        return std::nullopt;
    v.major = *a, v.minor = *b, v.patch = *c;
    return v;
}

bool numeric(std::string_view id)
{
    return !id.empty() && id.find_first_not_of("0123456789") == std::string_view::npos;
}

std::strong_ordering compare_pre(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    // The sizes are swapped on purpose. For "1.0.0" against "1.0.0-rc.1" this compares 2 with 0
    // and gives greater; two releases compare 0 with 0 and are equal.
    if (a.empty() || b.empty())
        return b.size() <=> a.size(); // a release ranks above its pre-releases
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        bool na = numeric(a[i]), nb = numeric(b[i]);
        if (na && nb) {
            // Digit strings are compared without conversion, so their length cannot overflow
            // anything. The shorter one is the smaller number, 9 before 10, and at equal length
            // text order is number order.
            if (a[i].size() != b[i].size())
                return a[i].size() <=> b[i].size();
            if (auto c = a[i] <=> b[i]; c != 0)
                return c;
        } else if (na != nb) {
            // A numeric identifier ranks below one with other characters, so "1.0.0-1" comes
            // before "1.0.0-alpha".
            return na ? std::strong_ordering::less : std::strong_ordering::greater;
        } else if (auto c = a[i] <=> b[i]; c != 0) {
            return c;
        }
    }
    // With all shared identifiers equal the longer list wins: "rc" comes before "rc.1".
    return a.size() <=> b.size();
}

// curl_global_init() has to run before the first handle is made, and call_once keeps updaters
// built on several threads from running it twice.
void curl_once()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl may deliver a body in many pieces, so each is appended. Returning a count other than the
// one received would make it abort the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* out)
{
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(out);
    bytes->insert(bytes->end(), data, data + size * count);
    return size * count;
}

class CurlUpdater final : public Updater {
public:
    explicit CurlUpdater(UpdaterConfig config)
        : m_config(std::move(config))
    {
        curl_once();
    }

    std::expected<std::optional<Release>, std::string> check() override
    {
        auto body = get(m_config.endpoint, "application/json");
        if (!body)
            return std::unexpected(body.error());
        return read_release(std::string_view(reinterpret_cast<const char*>(body->data()), body->size()), kTarget,
            m_config.current_version);
    }

    std::expected<void, std::string> download_and_install(const Release& release) override
    {
        auto archive = get(release.url, "application/octet-stream");
        if (!archive)
            return std::unexpected(archive.error());
        // The complete archive is checked before the installer sees a byte of it. An empty version
        // stands for no version requirement, used when the configuration does not ask for a signed
        // one.
        auto verified = verify_signature(*archive, release.signature, m_config.pubkey,
            m_config.require_signed_version ? std::string_view(release.version) : std::string_view());
        if (!verified)
            return std::unexpected(verified.error());
        return os::install_archive(*archive, m_config.install, m_config.executable);
    }

private:
    std::expected<std::vector<std::uint8_t>, std::string> get(const std::string& url, const char* accept)
    {
        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
        if (!curl)
            return std::unexpected(std::string("the download could not be prepared"));
        std::vector<std::uint8_t> body;
        std::string agent = fmt::format("varzo-updater/{}", m_config.current_version);
        std::string accept_header = fmt::format("Accept: {}", accept);
        // libcurl keeps the pointer to this list without copying it, so the list has to live until
        // the transfer ends. The same goes for `body` and `error`.
        std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
            curl_slist_append(nullptr, accept_header.c_str()), curl_slist_free_all);
        char error[CURL_ERROR_SIZE] = {};
        CURL* c = curl.get();
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
        // Redirects have their own protocol list; both are limited so that neither the first
        // address nor a redirect can leave HTTPS.
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
        // Limits the whole transfer, not just the connection: with the default of 600 seconds an
        // archive has ten minutes to arrive. The cast matters because curl_easy_setopt() is
        // variadic and reads a long here.
        curl_easy_setopt(c, CURLOPT_TIMEOUT, long(m_config.timeout.count()));
        // Keeps libcurl from using signals for timeouts, which does not suit a process with
        // several threads.
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        if (m_config.ca_file)
            curl_easy_setopt(c, CURLOPT_CAINFO, m_config.ca_file->c_str());
        CURLcode rc = curl_easy_perform(c);
        if (rc != CURLE_OK)
            return std::unexpected(fmt::format("{}: {}", url, *error ? error : curl_easy_strerror(rc)));
        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        // curl_easy_perform() also succeeds for an answer such as 404, so the status is tested
        // separately or an error page would pass as the body. After redirects it is the status of
        // the last response.
        if (status < 200 || status > 299)
            return std::unexpected(fmt::format("{}: the server answered with status {}", url, status));
        return body;
    }

    UpdaterConfig m_config;
};

}

std::optional<std::strong_ordering> compare_versions(std::string_view a, std::string_view b)
{
    auto x = parse_version(a), y = parse_version(b);
    if (!x || !y)
        return std::nullopt;
    // The three parts compare as numbers, so 1.10.0 is above 1.9.3; pre-releases count only when
    // all three are equal.
    if (auto c = std::tie(x->major, x->minor, x->patch) <=> std::tie(y->major, y->minor, y->patch); c != 0)
        return c;
    return compare_pre(x->pre, y->pre);
}

std::expected<std::optional<Release>, std::string> read_release(
    std::string_view document, std::string_view target, std::string_view current)
{
    const auto parsed = base::parse_json(document);
    if (!parsed || !parsed->is_object())
        return std::unexpected(std::string("the release description is not a JSON object"));
    const nlohmann::json& doc = *parsed;
    // A value of the wrong type counts as missing, so get() below cannot throw for it.
    auto text = [](const nlohmann::json& o, const char* key) -> std::optional<std::string> {
        auto it = o.find(key);
        if (it == o.end() || !it->is_string())
            return std::nullopt;
        return it->get<std::string>();
    };
    auto version = text(doc, "version");
    if (!version)
        return std::unexpected(std::string("the release description has no version"));
    auto platforms = doc.find("platforms");
    if (platforms == doc.end() || !platforms->is_object())
        return std::unexpected(std::string("the release description has no platforms"));
    auto entry = platforms->find(std::string(target));
    if (entry == platforms->end() || !entry->is_object())
        return std::unexpected(fmt::format("the release description has no entry for {}", target));
    auto url = text(*entry, "url");
    auto signature = text(*entry, "signature");
    if (!url || !signature)
        return std::unexpected(fmt::format("the entry for {} lacks its url or signature", target));
    auto order = compare_versions(*version, current);
    if (!order)
        return std::unexpected(fmt::format("the version {} cannot be compared with {}", *version, current));
    // An equal or older version yields no release, so the feed cannot cause a downgrade. Versions
    // that differ only in build metadata are equal here. The entry was checked earlier, so a
    // malformed one is an error even when nothing is newer.
    if (*order != std::strong_ordering::greater)
        return std::optional<Release> {};
    return std::optional<Release> {
        Release {*version, text(doc, "notes").value_or(""), text(doc, "pub_date").value_or(""), *url, *signature}};
}

std::unique_ptr<Updater> make_updater(UpdaterConfig config)
{
    return std::make_unique<CurlUpdater>(std::move(config));
}

}
