/*
 * Supplies the parts of an update test: release_archive packs a small release through tar and
 * gzip, KeyPair signs the bytes it is given and prints the matching public key, make_install lays
 * out an installed copy, and HttpsServer serves a folder. The marker text goes into both the
 * archive and the installed copy, so a test can tell which release is in place. Failures in the
 * setup are reported through gtest expectations.
 */
#pragma once
// A loopback update feed for tests: a test Ed25519 key pair in the updater's key and signature
// files, gzip tar archives built in memory, and an HTTPS server (openssl s_server) on 127.0.0.1
// with a test CA made at run time.

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gio/gio.h>
#include <sodium.h>

#include "desktop/os/install.hpp"
#include "support/temp_dir.hpp"

// POSIX leaves this declaration to the program; it is needed to hand the environment to the server
// process.
extern char** environ;

namespace update_feed {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

inline std::string b64(const Bytes& bytes)
{
    // The macro's length includes the terminating zero, which the resize below cuts off: 3 bytes
    // give a length of 5 and a text of 4 characters.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}
inline Bytes bytes_of(std::string_view s)
{
    return Bytes(s.begin(), s.end());
}

// The random id is written into both the public key and the signatures, which ties a signature to
// its key.
struct KeyPair {
    std::uint8_t pk[crypto_sign_PUBLICKEYBYTES];
    std::uint8_t sk[crypto_sign_SECRETKEYBYTES];
    std::uint8_t id[8];
    KeyPair()
    {
        // sodium_init returns 1 when it has already run, so a second KeyPair in the same process
        // passes too.
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(pk, sk);
        randombytes_buf(id, sizeof id);
    }
    std::string pubkey() const
    {
        // Two letters, the 8-byte id and the 32-byte key make 42 bytes. They are encoded as one
        // line of a small text, and the whole text is then encoded once more.
        Bytes key {'E', 'd'};
        key.insert(key.end(), id, id + 8);
        key.insert(key.end(), pk, pk + sizeof pk);
        return b64(bytes_of("untrusted comment: test key\n" + b64(key) + "\n"));
    }
    // Makes two signatures: the first covers the data, the second covers the first signature
    // followed by the comment. Changing the trusted comment therefore breaks the second one,
    // although the data still verifies.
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
        std::string file = "untrusted comment: signature\n" + b64(line) + "\ntrusted comment: " + comment + "\n" +
            b64(Bytes(global, global + sizeof global)) + "\n";
        return b64(bytes_of(file));
    }
};

// A ustar archive of (name, type, content-or-link, mode) entries.
struct TarEntry {
    // For a link (type '2'), `data` holds the target instead of the content.
    std::string name;
    char type {'0'};
    std::string data;
    unsigned mode {0644};
};
inline Bytes tar(const std::vector<TarEntry>& entries)
{
    Bytes out;
    for (const auto& e : entries) {
        // Starts zeroed, so unused fields and the ends of short names are zero bytes.
        std::array<char, 512> h {};
        std::snprintf(h.data(), 100, "%s", e.name.c_str());
        // Numbers are octal text with a closing zero: a mode of 0644 is stored as "0000644".
        std::snprintf(h.data() + 100, 8, "%07o", e.mode);
        std::snprintf(h.data() + 108, 8, "%07o", 0);
        std::snprintf(h.data() + 116, 8, "%07o", 0);
        // Only regular files are followed by content; a link's target sits in the header, so its
        // size is 0.
        std::size_t size = e.type == '0' ? e.data.size() : 0;
        std::snprintf(h.data() + 124, 12, "%011zo", size);
        std::snprintf(h.data() + 136, 12, "%011o", 0);
        h[156] = e.type;
        if (e.type == '2')
            std::snprintf(h.data() + 157, 100, "%s", e.data.c_str());
        // The literal is split because "\000" would be read as a single octal escape. Exactly
        // eight bytes are copied, magic and version, without the literal's own final zero.
        std::memcpy(h.data() + 257,
            "ustar\0"
            "00",
            8);
        // The checksum is taken with its own field filled with spaces, so this has to come before
        // the sum and the result is written afterwards.
        std::memset(h.data() + 148, ' ', 8);
        unsigned sum = 0;
        // The bytes are summed as unsigned; where char is signed, a byte of 0x80 or more would
        // otherwise lower the sum.
        for (char c : h)
            sum += static_cast<unsigned char>(c);
        // Six digits and a zero fill seven bytes, and the eighth keeps its space from the memset.
        std::snprintf(h.data() + 148, 8, "%06o", sum);
        out.insert(out.end(), h.begin(), h.end());
        if (size) {
            out.insert(out.end(), e.data.begin(), e.data.end());
            // Pads the content to a full block of 512: a size of 5 adds 507 bytes, and the outer
            // remainder makes a size of 512 add 0 instead of 512.
            out.resize(out.size() + (512 - size % 512) % 512, 0);
        }
    }
    // Two empty blocks mark the end of the archive.
    out.resize(out.size() + 1024, 0);
    return out;
}

inline Bytes gzip(const Bytes& data)
{
    GZlibCompressor* c = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP, -1);
    // The spare 1024 bytes hold the gzip header and trailer and the slight growth of data that
    // doesn't compress, so one call can finish the whole input.
    Bytes out(data.size() + 1024);
    gsize read = 0, written = 0;
    auto r = g_converter_convert(G_CONVERTER(c), data.data(), data.size(), out.data(), out.size(),
        G_CONVERTER_INPUT_AT_END, &read, &written, nullptr);
    EXPECT_EQ(r, G_CONVERTER_FINISHED);
    g_object_unref(c);
    out.resize(written);
    return out;
}

// Folders come before the files in them. The program is a script that prints the marker, and the
// link points to the readme beside it.
inline Bytes release_archive(const std::string& marker)
{
    return gzip(tar({{"./", '5', "", 0755}, {"./varzo", '0', "#!/bin/sh\necho " + marker + "\n", 0755},
        {"./share/", '5', "", 0755}, {"./share/readme.txt", '0', marker}, {"./share/link", '2', "readme.txt", 0777}}));
}

// Lays out the same program and readme as release_archive, without the link, plus the empty marker
// file of an installation.
inline void make_install(const fs::path& install, const std::string& marker)
{
    fs::create_directories(install / "share");
    varzo_test::write_file(install / "varzo", "#!/bin/sh\necho " + marker + "\n");
    fs::permissions(install / "varzo", fs::perms(0755));
    varzo_test::write_file(install / "share/readme.txt", marker);
    varzo_test::write_file(install / app_lib::desktop::os::kInstallMarker, "");
}

// openssl s_server -WWW over a folder, on 127.0.0.1 and a port the system picks.
class HttpsServer {
public:
    // The work is in start() because gtest's ASSERT macros return from the function they are in,
    // which a constructor does not allow.
    HttpsServer(const fs::path& root, const fs::path& keys) { start(root, keys); }
    void start(const fs::path& root, const fs::path& keys)
    {
        auto run = [&](const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; };
        auto k = keys.string();
        run("cd " + k +
            " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key -out ca.pem"
            " -subj /CN=Varzo-Test-CA -days 1 >/dev/null 2>&1");
        run("cd " + k +
            " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout srv.key -out srv.csr"
            " -subj /CN=127.0.0.1 >/dev/null 2>&1");
        // The URL names the host by its address, so the certificate needs an IP entry for it.
        varzo_test::write_file(keys / "ext", "subjectAltName=IP:127.0.0.1\n");
        run("cd " + k +
            " && openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out srv.pem -days 1"
            " -extfile ext >/dev/null 2>&1");
        ca = keys / "ca.pem";

        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // The -WWW option serves files relative to the working folder. The change happens before
        // openssl opens its certificate and key, so `keys` has to be an absolute path.
        posix_spawn_file_actions_addchdir_np(&actions, root.c_str());
        std::string cert = (keys / "srv.pem").string(), key = (keys / "srv.key").string();
        std::vector<std::string> args {
            "openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", cert, "-key", key, "-WWW"};
        // These pointers refer to the strings in `args`, which must stay unchanged until the
        // spawn; the null pointer ends the list.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(posix_spawnp(&m_pid, "openssl", &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        std::string seen;
        char c;
        // Reads single bytes so that it stops right after the line with ACCEPT and does not block
        // waiting for more. While ACCEPT has not been seen, the inner find gives npos and the
        // outer one does too. The parent's write end is closed by now, so a server that ends early
        // ends the loop as well.
        while (seen.find('\n', seen.find("ACCEPT")) == std::string::npos && ::read(out[0], &c, 1) == 1)
            seen += c;
        m_out = out[0]; // kept open, so the server's later lines never meet a closed pipe
        auto colon = seen.rfind(':');
        ASSERT_NE(colon, std::string::npos) << seen;
        port = std::stoi(seen.substr(colon + 1));
    }
    ~HttpsServer()
    {
        // The check matters because kill with -1, the initial value, would signal every process it
        // may reach. Waiting afterwards leaves no zombie, and the pipe is closed only once the
        // server has ended.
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

}
