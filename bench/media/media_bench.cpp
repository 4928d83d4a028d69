// Media throughput for sequential 4 MiB ranges: the file read directly (the reference), the
// scheme's answer (`media::respond`) and the loopback relay over HTTP. Compare bytes/s.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "desktop/media/media.hpp"
#include "desktop/media_relay/media_relay.hpp"
#include "desktop/opened/opened.hpp"
#include "desktop/vault/state.hpp"

namespace fs = std::filesystem;
namespace media = app_lib::desktop::media;

namespace {

// Reads one 64 MiB file range by range along three routes, so that the cost each layer adds shows
// up as lost throughput. The fixture writes the file, registers the states the media code needs
// and starts the relay, and all benchmarks share it. Each one steps its offset by one chunk and
// wraps at the end of the file, so with 4 MiB chunks 16 iterations cover it once.
constexpr std::uint64_t kFile = 64ull << 20;
constexpr std::uint64_t kChunk = media::kAnswerCap;

struct Fixture {
    fs::path dir = fs::temp_directory_path() / ("varzo-media-bench-" + std::to_string(::getpid()));
    app_lib::framework::StateRegistry states;
    std::unique_ptr<app_lib::desktop::media_relay::LoopbackServer> relay;
    std::string token = "00112233445566778899aabbccddeeff";

    Fixture()
    {
        fs::create_directories(dir / "ws");
        // Whatever the stream still buffers is written when the constructor returns, before a
        // benchmark can use the fixture.
        std::ofstream out(dir / "ws" / "v.mp4", std::ios::binary);
        std::vector<char> block(1 << 20, 'v');
        for (std::uint64_t i = 0; i < kFile / block.size(); ++i) {
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        app_lib::desktop::vault::VaultConfig config;
        config.wiki_root = (dir / "wiki").string();
        config.sources_root = dir.string();
        // The workspace is the folder that holds v.mp4, which the requests name as "/v.mp4".
        config.workspace = (dir / "ws").string();
        states.manage(std::make_shared<app_lib::desktop::vault::VaultState>(dir / "d.json", config));
        states.manage(std::make_shared<app_lib::desktop::opened::Opened>());
        relay = std::move(*app_lib::desktop::media_relay::LoopbackServer::start({token, &states}));
    }
    ~Fixture()
    {
        // The relay was given a pointer to the states and must go before them; stopping it first
        // also comes before its files are deleted.
        relay.reset();
        fs::remove_all(dir);
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

std::string range(std::uint64_t offset)
{
    // Both ends of an HTTP byte range are inclusive, hence the -1: a 4 MiB chunk at offset 0 gives
    // "bytes=0-4194303".
    return "bytes=" + std::to_string(offset) + "-" + std::to_string(offset + kChunk - 1);
}

void BM_DirectRead(benchmark::State& state)
{
    auto& f = fixture();
    std::vector<char> buffer(kChunk);
    std::uint64_t offset = 0;
    for (auto _ : state) {
        // Opening and closing the file is part of each iteration, so the reference pays for a
        // whole request and not just for the copy.
        const int fd = ::open((f.dir / "ws" / "v.mp4").c_str(), O_RDONLY);
        std::size_t done = 0;
        // pread may return less than asked, so it continues from what has arrived until the chunk
        // is full, or stops at end of file or on an error.
        while (done < kChunk) {
            const auto n = ::pread(fd, buffer.data() + done, kChunk - done, static_cast<off_t>(offset + done));
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
        benchmark::DoNotOptimize(buffer.data());
        offset = (offset + kChunk) % kFile;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk));
}

void BM_SchemeAnswer(benchmark::State& state)
{
    auto& f = fixture();
    std::uint64_t offset = 0;
    for (auto _ : state) {
        media::Request request {"main", "GET", "/v.mp4", {{"range", range(offset)}}};
        auto answer = media::respond(f.states, request);
        benchmark::DoNotOptimize(answer.body.data());
        offset = (offset + kChunk) % kFile;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk));
}

void BM_Relay(benchmark::State& state)
{
    auto& f = fixture();
    std::uint64_t offset = 0;
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        // Each range gets its own connection, so the figure includes connecting and closing.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons(f.relay->port());
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        const auto head = "GET /media/" + f.token +
            "/v.mp4 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(f.relay->port()) + "\r\nRange: " + range(offset) +
            "\r\n\r\n";
        ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
        // The answer is discarded without parsing its headers, so only the relay closing the
        // connection (or an error) ends this loop. A relay that kept it open would leave the
        // benchmark waiting.
        while (::recv(fd, buffer.data(), buffer.size(), 0) > 0) { }
        ::close(fd);
        offset = (offset + kChunk) % kFile;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk));
}

}

BENCHMARK(BM_DirectRead);
BENCHMARK(BM_SchemeAnswer);
BENCHMARK(BM_Relay);
