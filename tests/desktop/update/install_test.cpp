// The updater against a loopback HTTPS feed: a test CA and server certificate made with the
// openssl tool, a test Ed25519 key pair made with libsodium, archives built here.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "desktop/os/install.hpp"
#include "desktop/update/feed_fixture.hpp"
#include "desktop/update/signature.hpp"
#include "desktop/update/update.hpp"
#include "desktop/update/updater.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
namespace os = app_lib::desktop::os;
namespace up = app_lib::desktop::update;
using Bytes = std::vector<std::uint8_t>;

namespace {

using namespace update_feed;

// A scratch world for each test: files to serve under www, certificate material under keys, and an
// install at opt/varzo holding the "old" build. A test publishes a release, wraps config() in an
// Update through service(), and runs one check. `dir` is declared first because the paths are
// built from it, and because it is then destroyed last, after the server that was given two of its
// folders.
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
        // Both folders exist before the server is given them, and the server must exist before
        // publish() or config(), which ask it for URLs.
        server = std::make_unique<HttpsServer>(www, keys);
    }
    // The signature comes from the caller and is not checked against the archive here, so a test
    // can serve bytes that do not match what was signed. A second call overwrites both files,
    // which lets one test publish several releases in turn.
    void publish(const std::string& version, const Bytes& archive, const std::string& signature)
    {
        varzo_test::write_file(www / "release.tar.gz", std::string(archive.begin(), archive.end()));
        nlohmann::json doc {{"version", version}, {"notes", "test"}, {"pub_date", "2025-06-01T00:00:00Z"},
            {"platforms", {{"linux-x86_64", {{"url", server->url("/release.tar.gz")}, {"signature", signature}}}}}};
        varzo_test::write_file(www / "updates/linux/latest.json", doc.dump());
    }
    // Version 1.0.0 is the baseline for the feed: a published 1.1.0 counts as newer, a published
    // 1.0.0 as up to date.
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
    // The hooks hold references to the caller's `emitted` and `restarts` and to this fixture, so
    // all three must outlive the returned Update. They are, in order, the state listener, the
    // restart, the updater factory and the test whether the install can be replaced, which is
    // fixed to yes here. config() runs when the factory is called, not when the service is built.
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
    // The signed comment names the version as well as the file. The version there has to agree
    // with the one in the feed, as the "signed for another version" case further down shows.
    publish("1.1.0", archive, signer.sign(archive, "timestamp:1 file:release.tar.gz version:1.1.0"));
    std::vector<std::string> emitted;
    int restarts = 0;
    auto update = service(emitted, restarts);
    EXPECT_EQ(update.check(), (up::UpdateState {up::Phase::Ready, "1.1.0"}));
    EXPECT_EQ(emitted,
        (std::vector<std::string> {R"({"state":"checking"})", R"({"state":"downloading","version":"1.1.0"})",
            R"({"state":"ready","version":"1.1.0"})"}));
    EXPECT_EQ(varzo_test::read_file(install / "share/readme.txt"), "new");
    EXPECT_EQ(fs::read_symlink(install / "share/link"), "readme.txt");
    // Compared for equality, so a missing execute bit and an extra bit such as group write both
    // fail.
    EXPECT_TRUE(fs::status(install / "varzo").permissions() == fs::perms(0755));
    // Nothing is left beside the install folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(install.parent_path()), fs::directory_iterator()), 1);

    // The next build starts from the restart.
    up::update_restart(update);
    EXPECT_EQ(restarts, 1);
    std::array<char, 64> line {};
    // Running the installed file shows that it is a working program and not just present: the new
    // build prints its own label. fgets keeps the line end, hence "new\n" below.
    FILE* p = ::popen((install / "varzo").c_str(), "r");
    ASSERT_TRUE(p);
    ASSERT_TRUE(std::fgets(line.data(), int(line.size()), p));
    ::pclose(p);
    EXPECT_STREQ(line.data(), "new\n");
}

TEST_F(Feed, SameVersionIsUpToDate)
{
    auto archive = release_archive("new");
    // The signature is valid, so only the equal version number can stop the install.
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
    // A second key pair whose public half is not in config(), so its signatures are well formed
    // but made by the wrong key.
    KeyPair stranger;
    auto tampered = archive;
    // Flipping one bit with XOR is sure to change the byte and keeps the length, so a size
    // comparison could not notice it. The signature in the case below is still made over the
    // untouched archive.
    tampered[tampered.size() / 2] ^= 0x40;
    struct Case {
        const char* name;
        std::string signature;
        Bytes served;
    };
    std::vector<Case> cases {
        {"other key", stranger.sign(archive, "version:1.1.0"), archive},
        {"tampered archive", signer.sign(archive, "version:1.1.0"), tampered},
        {"signed for another version", signer.sign(archive, "version:1.0.9"), archive},
        {"garbage", "bm90IGEgc2lnbmF0dXJl", archive},
    };
    // The cases share one install folder, so each also relies on the earlier ones having left it
    // alone. All offer 1.1.0, which is newer than the running version, so none can end early as up
    // to date.
    for (const auto& c : cases) {
        publish("1.1.0", c.served, c.signature);
        std::vector<std::string> emitted;
        int restarts = 0;
        auto update = service(emitted, restarts);
        // The failed state carries no version, although the feed had named one.
        EXPECT_EQ(update.check(), (up::UpdateState {up::Phase::Failed, std::nullopt})) << c.name;
        EXPECT_EQ(emitted.back(), R"({"state":"failed"})") << c.name;
        EXPECT_EQ(varzo_test::read_file(install / "share/readme.txt"), "old") << c.name;
        // A restart request after a failure must do nothing, since only the ready state allows it.
        up::update_restart(update);
        EXPECT_EQ(restarts, 0) << c.name;
    }
}

TEST_F(Feed, UnreachableOrUntrustedServersFail)
{
    auto archive = release_archive("new");
    // A good release is published first, so the failures below can only come from the connection
    // or the address.
    publish("1.1.0", archive, signer.sign(archive, "version:1.1.0"));
    auto untrusted = config();
    untrusted.ca_file.reset(); // the system store does not know the test CA
    auto result = up::make_updater(untrusted)->check();
    // False here means an error. "No newer version" would be a value holding an empty optional and
    // would not satisfy this check.
    EXPECT_FALSE(result);
    auto missing = config();
    missing.endpoint = server->url("/updates/linux/none.json");
    EXPECT_FALSE(up::make_updater(missing)->check());
}

// Every archive except "no executable" starts with a proper varzo entry, so the other entries
// alone cause the refusal. In the climbing case, share/../../evil goes down one level and up two,
// which lands beside the folder it is unpacked in.
TEST(InstallArchive, UnsafeEntriesLeaveTheInstallFolderUntouched)
{
    struct Case {
        const char* name;
        // An entry is a name, a tar type, the content or link target, and optionally a mode. Type
        // '0' is a regular file, '2' a symbolic link and '3' a character device.
        std::vector<TarEntry> entries;
    };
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
        // A fresh folder for each case, so that "app" is the one entry expected in it afterwards
        // and any leftover of a half-done unpack shows up in the count.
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

TEST(InstallArchive, OnlyAMarkedInstallFolderIsReplacedAndTheNewOneIsMarked)
{
    // A folder that also holds other programs (no marker) is never swapped.
    varzo_test::TempDir dir;
    auto shared = dir / "bin";
    make_install(shared, "old");
    // Taking away the marker is what turns a normal install into a shared folder for this test.
    fs::remove(shared / os::kInstallMarker);
    varzo_test::write_file(shared / "other-tool", "keep me");
    EXPECT_FALSE(os::is_install_folder(shared));
    auto refused = os::install_archive(release_archive("new"), shared, "varzo");
    // This has to be an ASSERT: reading error() from a result that holds a value is undefined
    // behaviour.
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find(os::kInstallMarker), std::string::npos) << refused.error();
    EXPECT_EQ(varzo_test::read_file(shared / "other-tool"), "keep me");
    EXPECT_EQ(varzo_test::read_file(shared / "share/readme.txt"), "old");

    // A marked folder is replaced; the release had no marker, the new folder still has one.
    auto install = dir / "app";
    make_install(install, "old");
    ASSERT_TRUE(os::install_archive(release_archive("new"), install, "varzo"));
    EXPECT_EQ(varzo_test::read_file(install / "share/readme.txt"), "new");
    EXPECT_TRUE(os::is_install_folder(install));
    // A link in the marker's place does not count.
    fs::remove(install / os::kInstallMarker);
    // The link points to a regular file that exists, so a check that followed links would accept
    // it. The marker must be examined as the link it is.
    fs::create_symlink("share/readme.txt", install / os::kInstallMarker);
    EXPECT_FALSE(os::is_install_folder(install));
}

TEST(CanWrite, ProbesWithoutFollowingLinksOrRemovingOthersFiles)
{
    varzo_test::TempDir dir;
    EXPECT_TRUE(os::can_write(dir.path()));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 0);

    // A link planted under the probe's name: its target is neither truncated nor removed.
    auto probe = dir / (".varzo-update-" + std::to_string(::getpid()));
    // The probe's name contains the process id, which lets the test occupy it in advance.
    // can_write must still answer true, without writing through the link or deleting it.
    varzo_test::write_file(dir / "precious", "keep me");
    fs::create_symlink(dir / "precious", probe);
    EXPECT_TRUE(os::can_write(dir.path()));
    EXPECT_EQ(varzo_test::read_file(dir / "precious"), "keep me");
    EXPECT_TRUE(fs::is_symlink(probe));

    fs::create_directories(dir / "ro");
    fs::permissions(dir / "ro", fs::perms(0555));
    // Root ignores permission bits and could write to the 0555 folder, so the expectation holds
    // only for other users.
    if (::geteuid() != 0)
        EXPECT_FALSE(os::can_write(dir / "ro"));
    fs::permissions(dir / "ro", fs::perms(0755));
    EXPECT_FALSE(os::can_write(dir / "missing"));
}
