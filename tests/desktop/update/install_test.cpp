// The updater against a loopback HTTPS feed: a test CA and server certificate made with the
// openssl tool, a test Ed25519 key pair made with libsodium, archives built here.

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gio/gio.h>
#include <sodium.h>

#include "desktop/os/install.hpp"
#include "desktop/update/signature.hpp"
#include "desktop/update/update.hpp"
#include "desktop/update/updater.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace fs = std::filesystem;
namespace os = app_lib::desktop::os;
namespace up = app_lib::desktop::update;
using Bytes = std::vector<std::uint8_t>;

namespace {

std::string b64(const Bytes& bytes)
{
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}
Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

struct KeyPair {
    std::uint8_t pk[crypto_sign_PUBLICKEYBYTES];
    std::uint8_t sk[crypto_sign_SECRETKEYBYTES];
    std::uint8_t id[8];
    KeyPair()
    {
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(pk, sk);
        randombytes_buf(id, sizeof id);
    }
    std::string pubkey() const
    {
        Bytes key {'E', 'd'};
        key.insert(key.end(), id, id + 8);
        key.insert(key.end(), pk, pk + sizeof pk);
        return b64(bytes_of("untrusted comment: test key\n" + b64(key) + "\n"));
    }
    std::string sign(const Bytes& data, const std::string& comment) const
    {
        std::uint8_t sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, data.data(), data.size(), sk);
        Bytes line {'E', 'd'};
        line.insert(line.end(), id, id + 8);
        line.insert(line.end(), sig, sig + sizeof sig);
        Bytes global_input(sig, sig + sizeof sig);
        global_input.insert(global_input.end(), comment.begin(), comment.end());
        std::uint8_t global[crypto_sign_BYTES];
        crypto_sign_detached(global, nullptr, global_input.data(), global_input.size(), sk);
        std::string file = "untrusted comment: signature\n" + b64(line) + "\ntrusted comment: " + comment + "\n"
            + b64(Bytes(global, global + sizeof global)) + "\n";
        return b64(bytes_of(file));
    }
};

// A ustar archive of (name, type, content-or-link, mode) entries.
struct TarEntry {
    std::string name;
    char type {'0'};
    std::string data;
    unsigned mode {0644};
};
Bytes tar(const std::vector<TarEntry>& entries)
{
    Bytes out;
    for (const auto& e : entries) {
        std::array<char, 512> h {};
        std::snprintf(h.data(), 100, "%s", e.name.c_str());
        std::snprintf(h.data() + 100, 8, "%07o", e.mode);
        std::snprintf(h.data() + 108, 8, "%07o", 0);
        std::snprintf(h.data() + 116, 8, "%07o", 0);
        std::size_t size = e.type == '0' ? e.data.size() : 0;
        std::snprintf(h.data() + 124, 12, "%011zo", size);
        std::snprintf(h.data() + 136, 12, "%011o", 0);
        h[156] = e.type;
        if (e.type == '2')
            std::snprintf(h.data() + 157, 100, "%s", e.data.c_str());
        std::memcpy(h.data() + 257, "ustar\0" "00", 8);
        std::memset(h.data() + 148, ' ', 8);
        unsigned sum = 0;
        for (char c : h)
            sum += static_cast<unsigned char>(c);
        std::snprintf(h.data() + 148, 8, "%06o", sum);
        out.insert(out.end(), h.begin(), h.end());
        if (size) {
            out.insert(out.end(), e.data.begin(), e.data.end());
            out.resize(out.size() + (512 - size % 512) % 512, 0);
        }
    }
    out.resize(out.size() + 1024, 0);
    return out;
}

Bytes gzip(const Bytes& data)
{
    GZlibCompressor* c = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP, -1);
    Bytes out(data.size() + 1024);
    gsize read = 0, written = 0;
    auto r = g_converter_convert(G_CONVERTER(c), data.data(), data.size(), out.data(), out.size(), G_CONVERTER_INPUT_AT_END,
        &read, &written, nullptr);
    EXPECT_EQ(r, G_CONVERTER_FINISHED);
    g_object_unref(c);
    out.resize(written);
    return out;
}

Bytes release_archive(const std::string& marker)
{
    return gzip(tar({{"./", '5', "", 0755}, {"./varzo", '0', "#!/bin/sh\necho " + marker + "\n", 0755},
        {"./share/", '5', "", 0755}, {"./share/readme.txt", '0', marker}, {"./share/link", '2', "readme.txt", 0777}}));
}

void make_install(const fs::path& install, const std::string& marker)
{
    fs::create_directories(install / "share");
    varzo_test::write_file(install / "varzo", "#!/bin/sh\necho " + marker + "\n");
    fs::permissions(install / "varzo", fs::perms(0755));
    varzo_test::write_file(install / "share/readme.txt", marker);
}

// openssl s_server -WWW over a folder, on 127.0.0.1 and a port the system picks.
class HttpsServer {
public:
    HttpsServer(const fs::path& root, const fs::path& keys) { start(root, keys); }
    void start(const fs::path& root, const fs::path& keys)
    {
        auto run = [&](const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; };
        auto k = keys.string();
        run("cd " + k + " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key -out ca.pem"
            " -subj /CN=Varzo-Test-CA -days 1 >/dev/null 2>&1");
        run("cd " + k + " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout srv.key -out srv.csr"
            " -subj /CN=127.0.0.1 >/dev/null 2>&1");
        varzo_test::write_file(keys / "ext", "subjectAltName=IP:127.0.0.1\n");
        run("cd " + k + " && openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out srv.pem -days 1"
            " -extfile ext >/dev/null 2>&1");
        ca = keys / "ca.pem";

        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addchdir_np(&actions, root.c_str());
        std::string cert = (keys / "srv.pem").string(), key = (keys / "srv.key").string();
        std::vector<std::string> args {"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", cert, "-key", key, "-WWW"};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(posix_spawnp(&m_pid, "openssl", &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        std::string seen;
        char c;
        while (seen.find('\n', seen.find("ACCEPT")) == std::string::npos && ::read(out[0], &c, 1) == 1)
            seen += c;
        m_out = out[0]; // kept open, so the server's later lines never meet a closed pipe
        auto colon = seen.rfind(':');
        ASSERT_NE(colon, std::string::npos) << seen;
        port = std::stoi(seen.substr(colon + 1));
    }
    ~HttpsServer()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0)
            ::close(m_out);
    }
    std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port) + path; }
    fs::path ca;
    int port {0};

private:
    pid_t m_pid {-1};
    int m_out {-1};
};

struct Feed : ::testing::Test {
    varzo_test::TempDir dir;
    fs::path www = dir / "www", keys = dir / "keys", install = dir / "opt/varzo";
    KeyPair signer;
    std::unique_ptr<HttpsServer> server;

    void SetUp() override
    {
        fs::create_directories(www / "updates/linux");
        fs::create_directories(keys);
        make_install(install, "old");
        server = std::make_unique<HttpsServer>(www, keys);
    }
    void publish(const std::string& version, const Bytes& archive, const std::string& signature)
    {
        varzo_test::write_file(www / "release.tar.gz", std::string(archive.begin(), archive.end()));
        nlohmann::json doc {{"version", version}, {"notes", "test"}, {"pub_date", "2025-06-01T00:00:00Z"},
            {"platforms", {{"linux-x86_64", {{"url", server->url("/release.tar.gz")}, {"signature", signature}}}}}};
        varzo_test::write_file(www / "updates/linux/latest.json", doc.dump());
    }
    up::UpdaterConfig config()
    {
        up::UpdaterConfig c;
        c.endpoint = server->url("/updates/linux/latest.json");
        c.pubkey = signer.pubkey();
        c.current_version = "1.0.0";
        c.install = install;
        c.executable = "varzo";
        c.ca_file = server->ca;
        return c;
    }
    up::Update service(std::vector<std::string>& emitted, int& restarts)
    {
        return up::Update(up::Update::Hooks {
            [&](const up::UpdateState& s) { emitted.push_back(up::to_json(s).dump()); },
            [&] { ++restarts; },
            [this] { return up::make_updater(config()); },
            [] { return true; },
        });
    }
};

}

TEST_F(Feed, ChecksDownloadsVerifiesAndInstalls)
{
    auto archive = release_archive("new");
    publish("1.1.0", archive, signer.sign(archive, "timestamp:1 file:release.tar.gz version:1.1.0"));
    std::vector<std::string> emitted;
    int restarts = 0;
    auto update = service(emitted, restarts);
    EXPECT_EQ(update.check(), (up::UpdateState {up::Phase::Ready, "1.1.0"}));
    EXPECT_EQ(emitted, (std::vector<std::string> {R"({"state":"checking"})", R"({"state":"downloading","version":"1.1.0"})",
                           R"({"state":"ready","version":"1.1.0"})"}));
    EXPECT_EQ(varzo_test::read_file(install / "share/readme.txt"), "new");
    EXPECT_EQ(fs::read_symlink(install / "share/link"), "readme.txt");
    EXPECT_TRUE(fs::status(install / "varzo").permissions() == fs::perms(0755));
    // Nothing is left beside the install folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(install.parent_path()), fs::directory_iterator()), 1);

    // The next build starts from the restart.
    up::update_restart(update);
    EXPECT_EQ(restarts, 1);
    std::array<char, 64> line {};
    FILE* p = ::popen((install / "varzo").c_str(), "r");
    ASSERT_TRUE(p);
    ASSERT_TRUE(std::fgets(line.data(), int(line.size()), p));
    ::pclose(p);
    EXPECT_STREQ(line.data(), "new\n");
}

TEST_F(Feed, SameVersionIsUpToDate)
{
    auto archive = release_archive("new");
    publish("1.0.0", archive, signer.sign(archive, "version:1.0.0"));
    std::vector<std::string> emitted;
    int restarts = 0;
    auto update = service(emitted, restarts);
    EXPECT_EQ(update.check().state, up::Phase::UpToDate);
    EXPECT_EQ(varzo_test::read_file(install / "share/readme.txt"), "old");
}

TEST_F(Feed, BadSignaturesFailAndReplaceNothing)
{
    auto archive = release_archive("new");
    KeyPair stranger;
    auto tampered = archive;
    tampered[tampered.size() / 2] ^= 0x40;
    struct Case { const char* name; std::string signature; Bytes served; };
    std::vector<Case> cases {
        {"other key", stranger.sign(archive, "version:1.1.0"), archive},
        {"tampered archive", signer.sign(archive, "version:1.1.0"), tampered},
        {"signed for another version", signer.sign(archive, "version:1.0.9"), archive},
        {"garbage", "bm90IGEgc2lnbmF0dXJl", archive},
    };
    for (const auto& c : cases) {
        publish("1.1.0", c.served, c.signature);
        std::vector<std::string> emitted;
        int restarts = 0;
        auto update = service(emitted, restarts);
        EXPECT_EQ(update.check(), (up::UpdateState {up::Phase::Failed, std::nullopt})) << c.name;
        EXPECT_EQ(emitted.back(), R"({"state":"failed"})") << c.name;
        EXPECT_EQ(varzo_test::read_file(install / "share/readme.txt"), "old") << c.name;
        up::update_restart(update);
        EXPECT_EQ(restarts, 0) << c.name;
    }
}

TEST_F(Feed, UnreachableOrUntrustedServersFail)
{
    auto archive = release_archive("new");
    publish("1.1.0", archive, signer.sign(archive, "version:1.1.0"));
    auto untrusted = config();
    untrusted.ca_file.reset(); // the system store does not know the test CA
    auto result = up::make_updater(untrusted)->check();
    EXPECT_FALSE(result);
    auto missing = config();
    missing.endpoint = server->url("/updates/linux/none.json");
    EXPECT_FALSE(up::make_updater(missing)->check());
}

TEST(InstallArchive, UnsafeEntriesLeaveTheInstallFolderUntouched)
{
    struct Case { const char* name; std::vector<TarEntry> entries; };
    std::vector<Case> cases {
        {"absolute path", {{"varzo", '0', "x", 0755}, {"/tmp/evil", '0', "x"}}},
        {"climbing path", {{"varzo", '0', "x", 0755}, {"share/../../evil", '0', "x"}}},
        {"link out", {{"varzo", '0', "x", 0755}, {"share/up", '2', "../../outside"}}},
        {"absolute link", {{"varzo", '0', "x", 0755}, {"etc", '2', "/etc"}}},
        {"write through a link", {{"varzo", '0', "x", 0755}, {"d", '2', "."}, {"d/varzo2", '0', "x"}}},
        {"device", {{"varzo", '0', "x", 0755}, {"dev", '3', ""}}},
        {"no executable", {{"readme", '0', "x"}}},
    };
    for (const auto& c : cases) {
        varzo_test::TempDir dir;
        auto install = dir / "app";
        make_install(install, "old");
        auto result = os::install_archive(gzip(tar(c.entries)), install, "varzo");
        EXPECT_FALSE(result) << c.name;
        EXPECT_EQ(varzo_test::read_file(install / "share/readme.txt"), "old") << c.name;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << c.name;
        EXPECT_FALSE(fs::exists(dir / "evil")) << c.name;
    }
    varzo_test::TempDir dir;
    make_install(dir / "app", "old");
    EXPECT_FALSE(os::install_archive(bytes_of("not gzip"), dir / "app", "varzo"));
}

TEST(CanWrite, ProbesWithoutFollowingLinksOrRemovingOthersFiles)
{
    varzo_test::TempDir dir;
    EXPECT_TRUE(os::can_write(dir.path()));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 0);

    // A link planted under the probe's name: its target is neither truncated nor removed.
    auto probe = dir / (".varzo-update-" + std::to_string(::getpid()));
    varzo_test::write_file(dir / "precious", "keep me");
    fs::create_symlink(dir / "precious", probe);
    EXPECT_TRUE(os::can_write(dir.path()));
    EXPECT_EQ(varzo_test::read_file(dir / "precious"), "keep me");
    EXPECT_TRUE(fs::is_symlink(probe));

    fs::create_directories(dir / "ro");
    fs::permissions(dir / "ro", fs::perms(0555));
    if (::geteuid() != 0)
        EXPECT_FALSE(os::can_write(dir / "ro"));
    fs::permissions(dir / "ro", fs::perms(0755));
    EXPECT_FALSE(os::can_write(dir / "missing"));
}
