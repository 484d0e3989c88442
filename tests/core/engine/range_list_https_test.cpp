// The range list over real HTTPS: a throw-away server on 127.0.0.1 with a self-signed
// certificate that only these tests trust.

#include "core/base/http.h"
#include "core/base/settings.h"
#include "core/engine/engine.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

// POSIX leaves this declaration to the program. Spawn hands it on, so that the children inherit
// this process's environment.
extern char** environ;

using namespace Tarrow::Core;
using namespace std::chrono_literals;
using Tarrow::Test::DataHome;
using Tarrow::Test::ReadFile;
using Tarrow::Test::WriteFile;

namespace {

// Answers GET by the mode written in the file "mode": good, error, big (over 4 MiB, declared
// length), stream (over 4 MiB, no declared length) or hang (accepts and never answers).
constexpr const char* kServer = R"PY(
import http.server, os, ssl, sys, time
root = sys.argv[1]
def at(name): return os.path.join(root, name)
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(at("hits"), "a") as f: f.write(self.path + "\n")
        mode = open(at("mode")).read().strip()
        if mode == "hang":
            time.sleep(60)
            return
        # Every failing answer carries another valid list: taking it would show.
        other = open(at("other.json"), "rb").read()
        if mode == "stream":
            self.send_response(200)
            self.end_headers()
            self.wfile.write(other)
            for _ in range(80): self.wfile.write(b" " * 65536)
            return
        status, body = 200, open(at("list.json"), "rb").read()
        if mode == "error": status, body = 500, other
        if mode == "big": body = other + b" " * (5 << 20)
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args): pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(at("cert.pem"), at("key.pem"))
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(at("port.tmp"), "w") as f: f.write(str(server.server_address[1]))
os.rename(at("port.tmp"), at("port"))
server.serve_forever()
)PY";

constexpr const char* kList =
    R"({"creationTime":"2026-03-01T00:00:00","prefixes":[{"ipv4Prefix":"23.98.142.176/28"},{"ipv6Prefix":"2001:db8::/32"},{"ipv4Prefix":"40.84.180.224/28"}]})";
const std::vector<Range> kRanges = {{0x17628EB0u, 0xFFFFFFF0u}, {0x2854B4E0u, 0xFFFFFFF0u}};

// Starts a program with its output going to `log`; returns its process id, or -1.
pid_t Spawn(const std::vector<std::string>& args, const std::string& log) {
    // The file actions run in the child in the order in which they are added.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Standard error becomes a copy of standard output, so this must follow the opening of the
    // log.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which outlive the call. The cast only meets the C
    // signature; posix_spawnp does not change the arguments.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // The program is looked up in PATH. Errors come back as the return value, and pid has no
    // dependable value then, hence the reset to -1.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Starts a fresh server with its own certificate for each test and routes the engine's fetches to
// it through the real Http::Get. Tests steer the server through files in dir_ and the client
// through trust_ and the settings.
class RangeListHttps : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("no_proxy", "*", 1);  // straight to 127.0.0.1, never through a proxy
        // The address must stand in subjectAltName for the host check to accept 127.0.0.1. With
        // -nodes the key has no passphrase, so the server can load it without asking.
        const pid_t openssl =
            Spawn({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                   "-nodes", "-keyout", dir_ / "key.pem", "-out", dir_ / "cert.pem", "-days", "1", "-subj",
                   "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
                  dir_ / "openssl.log");
        ASSERT_GT(openssl, 0) << "openssl is needed (scripts/deps installs it)";
        int status = 0;
        // The server loads both files when it starts, so openssl must have finished first.
        ASSERT_EQ(waitpid(openssl, &status, 0), openssl);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(dir_ / "openssl.log");

        WriteFile(dir_ / "server.py", kServer);
        WriteFile(dir_ / "list.json", kList);
        WriteFile(dir_ / "other.json", R"({"prefixes":[{"ipv4Prefix":"10.0.0.0/8"}]})");
        // The server reads the mode anew for each request, so the file must exist before the first
        // one, and a test can change it without a restart.
        Mode("good");
        server_ = Spawn({"python3", dir_ / "server.py", dir_.Path()}, dir_ / "server.log");
        ASSERT_GT(server_, 0) << "python3 is needed (scripts/deps installs it)";
        // Waits up to 500 times 20 ms. The server writes its port to another name and renames the
        // file, so once "port" exists its content is complete.
        for (int i = 0; i < 500 && !Tarrow::Test::Exists(dir_ / "port"); ++i) {
            // With WNOHANG the result is 0 while the child still runs. A server that died at once
            // ends the wait here and shows its log.
            ASSERT_EQ(waitpid(server_, &status, WNOHANG), 0) << ReadFile(dir_ / "server.log");
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_TRUE(Tarrow::Test::Exists(dir_ / "port")) << "the server did not start in 10 s";
        host_ = "127.0.0.1:" + ReadFile(dir_ / "port");

        Settings s;
        s.RangeListHost = host_;
        Settings::Set(s);
        // trust_ is read at each fetch, not when the function is installed, so a test can flip it
        // after SetUp.
        previous_ = Engine::SetRangeFetch([this](const std::string& url, std::chrono::milliseconds timeout) {
            Http::Options options;
            options.Timeout = timeout;
            options.CaFile = trust_ ? dir_ / "cert.pem" : "";
            return Http::Get(url, options);
        });
    }
    void TearDown() override {
        // TearDown also runs when SetUp failed early, with server_ still -1. The guard matters
        // because kill with -1 signals every process the user may signal.
        if (server_ > 0) {
            kill(server_, SIGKILL);
            waitpid(server_, nullptr, 0);
        }
        // The installed function holds a pointer to this fixture, so it must be replaced before
        // the fixture is destroyed.
        Engine::SetRangeFetch(previous_);
        Settings::Reset();
    }
    void Mode(const char* mode) { WriteFile(dir_ / "mode", mode); }
    std::string Cache() const { return home_.Data() + "/oai_cache.json"; }
    // Makes the cache two days old, so that the next call fetches.
    void Age() {
        const auto then = std::chrono::system_clock::now() - 48h;
        const timespec t = {std::chrono::system_clock::to_time_t(then), 0};
        const timespec times[2] = {t, t};
        ASSERT_EQ(utimensat(AT_FDCWD, Cache().c_str(), times, 0), 0);
    }
    // The requests that the server received.
    size_t Hits() const {
        // The file appears with the first request. The server adds a line before it looks at the
        // mode, so a request that hangs is counted, but one that fails in the TLS handshake is
        // not.
        if (!Tarrow::Test::Exists(dir_ / "hits")) return 0;
        const std::string hits = ReadFile(dir_ / "hits");
        return static_cast<size_t>(std::count(hits.begin(), hits.end(), '\n'));
    }

    Tarrow::Test::TempDir dir_;
    DataHome home_;
    pid_t server_ = -1;
    std::string host_;
    bool trust_ = true;
    Engine::RangeFetch previous_;
};

}  // namespace

TEST_F(RangeListHttps, FetchesCachesAndFallsBack) {
    EXPECT_EQ(Engine::OpenAiNets(1s), kRanges);
    EXPECT_EQ(ReadFile(Cache()), kList);
    EXPECT_EQ(ReadFile(dir_ / "hits"), "/chatgpt-user.json\n");

    // A failed fetch of a stale cache uses the cache and leaves it as it was.
    const char* failing[] = {"error", "big", "stream"};
    for (const char* mode : failing) {
        Age();
        Mode(mode);
        const size_t before = Hits();
        EXPECT_EQ(Engine::OpenAiNets(1s), kRanges) << mode;
        // One more request means that the stale cache did lead to a fetch and that the failure was
        // not retried.
        EXPECT_EQ(Hits(), before + 1) << mode;
        EXPECT_TRUE(ReadFile(Cache()) == kList) << mode << ": the cache keeps its content";
    }
}

TEST_F(RangeListHttps, GivesUpAfterTheTimeOut) {
    Mode("hang");
    const auto start = std::chrono::steady_clock::now();
    // With no cache to fall back on, giving up yields no ranges.
    EXPECT_TRUE(Engine::OpenAiNets(1s).empty());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(Hits(), 1u) << "the request reached the server";
    // The lower bound shows that the time-out ended the wait and not an early error. The upper one
    // is generous for slow machines but far below the 60 s for which the server sleeps.
    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, 10s);
    EXPECT_FALSE(Tarrow::Test::Exists(Cache()));
}

TEST_F(RangeListHttps, ChecksTheCertificate) {
    // Untrusted: the system's certificates do not know the throw-away one.
    trust_ = false;
    EXPECT_TRUE(Engine::OpenAiNets(1s).empty());
    // The handshake fails before any request is sent, so the server's handler never runs.
    EXPECT_EQ(Hits(), 0u);

    // Trusted, but issued for another name.
    trust_ = true;
    Settings s;
    s.RangeListHost = "localhost:" + ReadFile(dir_ / "port");
    Settings::Set(s);
    EXPECT_TRUE(Engine::OpenAiNets(1s).empty());
    EXPECT_EQ(Hits(), 0u);
    EXPECT_FALSE(Tarrow::Test::Exists(Cache()));
}
