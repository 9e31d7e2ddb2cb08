#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "server/ServerCommand.h"
#include "server/http/AccessToken.h"
#include "server/http/ClientNetworks.h"
#include "server/http/HttpEndpoint.h"
#include "server/policy/CallRate.h"
#include "soap/SoapFault.h"
#include "soap/SoapInterface.h"
#include "soap/SoapRequest.h"
#include "support/TestService.h"
#include "text/Error.h"
#include "text/Trim.h"

namespace tarvelo::test {
namespace {

using server::AccessToken;
using server::ClientNetworks;

constexpr const char* kToken = "s3cret-Token_0123456789+/=";

std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.message();
    }
    return "no error";
}

sockaddr_storage addressOf(const std::string& text) {
    sockaddr_storage a{};
    auto* in4 = reinterpret_cast<sockaddr_in*>(&a);
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&a);
    if (inet_pton(AF_INET, text.c_str(), &in4->sin_addr) == 1)
        in4->sin_family = AF_INET;
    else if (inet_pton(AF_INET6, text.c_str(), &in6->sin6_addr) == 1)
        in6->sin6_family = AF_INET6;
    return a;
}

TEST(ClientNetworks, AdmitsTheListedBlocksOnly) {
    const struct {
        std::vector<std::string> allowed;
        const char* client;
        bool admitted;
    } cases[] = {
        {{}, "203.0.113.9", true},  // nothing listed: open to all
        {{"10.1.0.0/16"}, "10.1.255.7", true},
        {{"10.1.0.0/16"}, "10.2.0.1", false},
        {{"10.1.2.3"}, "10.1.2.3", true},  // a bare address is /32
        {{"10.1.2.3"}, "10.1.2.4", false},
        {{"10.1.2.3/16"}, "10.1.9.9", true},  // host bits past the prefix do not count
        {{"192.168.1.128/25"}, "192.168.1.200", true},
        {{"192.168.1.128/25"}, "192.168.1.100", false},
        {{"0.0.0.0/0"}, "198.51.100.1", true},
        {{"0.0.0.0/0"}, "::1", false},  // IPv4 blocks never admit IPv6 clients
        {{"fd00::/8"}, "fd12:3456::1", true},
        {{"fd00::/8"}, "fe80::1", false},
        {{"::1"}, "::1", true},  // a bare address is /128
        {{"::1"}, "127.0.0.1", false},
        {{"10.1.0.0/16"}, "::ffff:10.1.0.5", true},  // IPv4 through an IPv6 socket
        {{"10.1.0.0/16"}, "::ffff:10.2.0.5", false},
        {{"10.1.0.0/16", "::1"}, "127.0.0.1", false},  // loopback only when listed
        {{"10.1.0.0/16", "127.0.0.0/8"}, "127.0.0.1", true},
    };
    for (const auto& c : cases) {
        const sockaddr_storage a = addressOf(c.client);
        EXPECT_EQ(ClientNetworks(c.allowed).admits(reinterpret_cast<const sockaddr*>(&a)),
                  c.admitted)
            << c.client << " against " << testing::PrintToString(c.allowed);
    }

    const struct {
        const char* text;
        const char* says;
    } mistakes[] = {
        {"10.1.0.0/33", "前缀长度应在 0 到 32 之间"},
        {"fd00::/129", "前缀长度应在 0 到 128 之间"},
        {"10.1.0.0/", "前缀长度"},
        {"10.1.0.0/1x", "前缀长度"},
        {"10.1.0.0/-1", "前缀长度"},
        {"10.1.0/16", "不是 IP 地址或网段"},
        {"office.example.com", "不是 IP 地址或网段"},
        {"", "不是 IP 地址或网段"},
    };
    for (const auto& m : mistakes) {
        const std::string said = errorOf([&] { ClientNetworks({m.text}); });
        EXPECT_NE(said.find(m.says), std::string::npos) << m.text << " -> " << said;
        EXPECT_NE(said.find(std::string("“") + m.text + "”"), std::string::npos) << said;
    }
}

class AccessTokenFiles : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string file(const std::string& text) {
        const auto path = (dir / "token").string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("tarvelo-token-test-" + std::to_string(::getpid()));
};

TEST_F(AccessTokenFiles, ATokenIsReadFromItsFileAndComparedWhole) {
    const AccessToken token = AccessToken::fromFile(file(std::string("  ") + kToken + "\r\n"));
    ASSERT_TRUE(token.required());
    using V = AccessToken::Verdict;
    const std::string right = std::string("Bearer ") + kToken;
    const struct {
        const char* authorization;  // null: no header
        V verdict;
    } cases[] = {
        {nullptr, V::Missing},
        {"", V::Missing},
        {"Basic dXNlcjpwYXNz", V::Missing},
        {"Bearer", V::Missing},
        {right.c_str(), V::Admitted},
        {"bearer   s3cret-Token_0123456789+/=  ", V::Admitted},  // the scheme is case-blind
        {"Bearer s3cret-Token_0123456789+/", V::Wrong},          // a prefix
        {"Bearer s3cret-Token_0123456789+/==", V::Wrong},        // longer
        {"Bearer S3cret-Token_0123456789+/=", V::Wrong},         // the token is not
    };
    for (const auto& c : cases)
        EXPECT_EQ(token.check(c.authorization), c.verdict)
            << (c.authorization ? c.authorization : "(none)");
    EXPECT_EQ(AccessToken().check(nullptr), V::Admitted);  // none configured

    const struct {
        std::string text;  // of the file
        const char* says;
    } unusable[] = {
        {"", "是空的"},
        {" \n\t\r\n", "是空的"},
        {"short-token\n", "太短：至少要 16 个字符"},
        {"令牌令牌令牌令牌令牌令牌令牌令牌", "只能由可见的 ASCII 字符组成"},
        {"two halves of-a-token\n", "只能由可见的 ASCII 字符组成"},
    };
    for (const auto& u : unusable) {
        const std::string path = file(u.text);
        const std::string said = errorOf([&] { AccessToken::fromFile(path); });
        EXPECT_NE(said.find("访问令牌文件“" + path + "”"), std::string::npos) << said;
        EXPECT_NE(said.find(u.says), std::string::npos) << u.text << " -> " << said;
        if (!trim(u.text).empty()) {
            EXPECT_EQ(said.find(trim(u.text)), std::string::npos) << "never shown: " << said;
        }
    }
    for (const auto& path : {(dir / "missing").string(), dir.string()})
        EXPECT_EQ(errorOf([&] { AccessToken::fromFile(path); }),
                  "无法读取访问令牌文件“" + path + "”。请检查文件是否存在、服务的账号能否读它。");
}

// The service's log lines, gathered for a test.
struct LogLines {
    std::mutex mutex;
    std::vector<std::string> lines;
    std::function<void(const std::string&)> sink() {
        return [this](const std::string& line) {
            std::lock_guard lock(mutex);
            lines.push_back(line);
        };
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return lines.size();
    }
    std::string all() {
        std::lock_guard lock(mutex);
        std::string text;
        for (const auto& l : lines)
            text += l + "\n";
        return text;
    }
};

std::string soapQuery(std::string_view sql) {
    const SoapRequest::Argument args[] = {{"sSQL", std::string(sql)}};
    return SoapRequest::write(SoapInterface::supply().ns, "SpplyVanDataBySQL", args);
}

std::string soapExec(std::string_view sql) {
    const SoapRequest::Argument args[] = {{"sSQL", std::string(sql)}};
    return SoapRequest::write(SoapInterface::apply().ns, "ApplyVanDataByExc", args);
}

const std::string kReadPath = "/soap/" + std::string(SoapInterface::supply().name);
const std::string kWritePath = "/soap/" + std::string(SoapInterface::apply().name);
const std::string kWsdlPath = "/wsdl/" + std::string(SoapInterface::supply().name);
const std::string kSchemaPath = "/wsdl/soap-encoding.xsd";  // one the WSDL's types import

// A refused caller gets its status and a line of plain text, never an answer of the service.
void expectRefusal(const TestService::HttpReply& r, int status, const std::string& what) {
    EXPECT_EQ(r.status, status) << what;
    EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8") << what;
    EXPECT_TRUE(r.body.starts_with("拒绝访问：")) << what << ": " << r.body;
    EXPECT_EQ(r.body.find("Envelope"), std::string::npos) << what;
}

TEST(Access, EveryPathAsksForTheTokenAndARefusalRunsNothing) {
    LogLines log;
    server::EndpointOptions options;
    options.accessToken = AccessToken(kToken);
    options.log = log.sink();
    TestService service({}, options);
    service.exec("INSERT INTO KVR_REGION VALUES ('01','东城区')");

    using H = TestService::Headers;
    const H right{{"Authorization", std::string("Bearer ") + kToken}};
    const H wrong{{"Authorization", "Bearer not-the-token-0123456789"}};
    const H basic{{"Authorization", "Basic dXNlcjpwYXNz"}};
    const std::string bare = "Bearer realm=\"tarvelo\"";
    const std::string invalid = "Bearer realm=\"tarvelo\", error=\"invalid_token\"";
    const struct {
        const char* what;
        std::function<TestService::HttpReply()> request;
        std::string challenge;
    } refused[] = {
        {"query without", [&] { return service.post(kReadPath, soapQuery("select 1")); }, bare},
        {"query, wrong token",
         [&] { return service.post(kReadPath, soapQuery("select 1"), wrong); }, invalid},
        {"query, other scheme",
         [&] { return service.post(kReadPath, soapQuery("select 1"), basic); }, bare},
        {"write without",
         [&] { return service.post(kWritePath, soapExec("delete from KVR_REGION")); }, bare},
        {"write, wrong token",
         [&] { return service.post(kWritePath, soapExec("delete from KVR_REGION"), wrong); },
         invalid},
        {"WSDL without", [&] { return service.get(kWsdlPath); }, bare},
        {"schema without", [&] { return service.get(kSchemaPath); }, bare},
        {"schema, wrong token", [&] { return service.get("/wsdl/wsdl.xsd", wrong); }, invalid},
        {"index without", [&] { return service.get("/"); }, bare},
        {"unknown path without", [&] { return service.get("/nope"); }, bare},
    };
    for (const auto& r : refused) {
        const TestService::HttpReply reply = r.request();
        expectRefusal(reply, 401, r.what);
        EXPECT_EQ(reply.header("WWW-Authenticate"), r.challenge) << r.what;
    }
    EXPECT_TRUE(service.statements().empty());
    EXPECT_EQ(service.scalar("select count(*) from KVR_REGION"), "1");

    // Who and why, once per refusal; never the token offered.
    const std::string lines = log.all();
    EXPECT_EQ(log.count(), std::size(refused)) << lines;
    for (std::size_t at = 0; (at = lines.find("拒绝", at)) != std::string::npos; ++at)
        EXPECT_NE(lines.rfind(" 127.0.0.1:", at), std::string::npos) << lines;
    EXPECT_NE(lines.find("POST " + kWritePath + " 0.0 ms 拒绝（401）：没有带访问令牌"),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("GET " + kWsdlPath + " 0.0 ms 拒绝（401）：没有带访问令牌"),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("拒绝（401）：访问令牌不对"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("not-the-token"), std::string::npos) << lines;

    // With the token, everything is as without access rules.
    const auto query =
        service.post(kReadPath, soapQuery("select ID,IDDESC FROM KVR_REGION ORDER BY ID "), right);
    EXPECT_EQ(query.status, 200);
    EXPECT_NE(query.body.find("东城区"), std::string::npos) << query.body;
    const auto wsdl = service.get(kWsdlPath, right);
    EXPECT_EQ(wsdl.status, 200);
    EXPECT_NE(wsdl.body.find("SpplyVanDataBySQL"), std::string::npos);
    const auto schema = service.get(kSchemaPath, right);
    EXPECT_EQ(schema.status, 200);
    EXPECT_NE(schema.body.find("name=\"arrayType\""), std::string::npos);
    EXPECT_EQ(service.get("/nope", right).status, 404);
    EXPECT_EQ(
        service.post(kWritePath, soapExec(" DELETE FROM KVR_LOGIN  \n WHERE USERID=''\n"), right)
            .status,
        200);
    EXPECT_EQ(log.all().find(kToken), std::string::npos);
}

// A client of another network is not answered at all: its connection is closed as soon as it
// is taken (see Connections.AConnectionFromANetworkNotAllowedIsClosedUnread).
TEST(Access, OnlyTheListedNetworksAreAnswered) {
    const struct {
        std::vector<std::string> allowed;
        int status;  // 0: the connection is closed, unanswered
    } cases[] = {
        {{"127.0.0.1/32"}, 200},
        {{"10.1.0.0/16", "127.0.0.0/8"}, 200},
        {{"10.1.0.0/16", "::1"}, 0},  // loopback is not implied
        {{"10.1.0.0/16", "fd00::/8"}, 0},
    };
    for (const auto& c : cases) {
        const std::string what = testing::PrintToString(c.allowed);
        LogLines log;
        server::EndpointOptions options;
        options.allowed = ClientNetworks(c.allowed);
        // The network is checked first: the right token does not open a closed network.
        options.accessToken = AccessToken(kToken);
        options.log = log.sink();
        TestService service({}, options);
        const TestService::Headers token{{"Authorization", std::string("Bearer ") + kToken}};
        if (c.status == 200) {
            EXPECT_EQ(service.post(kReadPath, soapQuery("select 1 AS ONE"), token).status, 200)
                << what;
            EXPECT_EQ(service.get(kWsdlPath, token).status, 200) << what;
            EXPECT_EQ(service.get(kSchemaPath, token).status, 200) << what;
            EXPECT_EQ(service.statements().size(), 1u) << what;
            continue;
        }
        const std::string unanswered = "测试：HTTP 请求失败。";
        EXPECT_EQ(errorOf([&] { service.post(kReadPath, soapQuery("select 1 AS ONE"), token); }),
                  unanswered)
            << what;
        EXPECT_EQ(errorOf([&] { service.get(kWsdlPath, token); }), unanswered) << what;
        EXPECT_EQ(errorOf([&] { service.get(kSchemaPath, token); }), unanswered) << what;
        EXPECT_TRUE(service.statements().empty()) << what;
        EXPECT_EQ(service.connectionsAccepted(), 0u) << what;
        const std::string lines = log.all();
        EXPECT_NE(lines.find(" 127.0.0.1:"), std::string::npos) << lines;
        EXPECT_NE(lines.find(" 拒绝连接：对端不在允许的网络之内\n"), std::string::npos) << lines;
        EXPECT_EQ(lines.find("POST"), std::string::npos) << lines;
    }
}

TEST(CallRate, EachCallerHasABucketOfCallsThatRefills) {
    using namespace std::chrono_literals;
    server::CallRate rate(3, 1000ms);
    const auto t0 = server::CallRate::Clock::now();
    const struct {
        const char* caller;
        std::chrono::milliseconds at;  // after t0
        bool taken;
    } calls[] = {
        {"10.0.0.1", 0ms, true},     {"10.0.0.1", 0ms, true},    {"10.0.0.1", 10ms, true},
        {"10.0.0.1", 20ms, false},    // the bucket is empty
        {"10.0.0.2", 20ms, true},     // another caller has its own
        {"10.0.0.1", 900ms, false},   // not yet one back
        {"10.0.0.1", 1000ms, true},   // one back a second after the first
        {"10.0.0.1", 1100ms, false},  // and only one
        {"10.0.0.1", 9000ms, true},   // a long rest fills it, but never past 3
        {"10.0.0.1", 9000ms, true},  {"10.0.0.1", 9000ms, true}, {"10.0.0.1", 9000ms, false},
    };
    int i = 0;
    for (const auto& c : calls)
        EXPECT_EQ(rate.take(c.caller, t0 + c.at), c.taken) << "call " << i++ << " by " << c.caller;
}

// EnVerifs answers what the accounts table holds for a password: a caller gets a few at once and
// one a second after that, so that passwords cannot be tried by the thousand.
TEST(Access, EnVerifsIsRationedPerCaller) {
    LogLines log;
    server::ServiceLimits limits;
    limits.enVerifsBurst = 3;
    limits.enVerifsRefill = std::chrono::milliseconds(1000);
    server::EndpointOptions options;
    options.log = log.sink();
    TestService service(limits, options);
    const auto refused = [&](const std::string& password) {
        try {
            service.enVerifs(password);
        } catch (const SoapFault& f) {
            return f.code() + ": " + f.message();
        }
        return std::string("answered");
    };
    const std::string rationed = "Client: 服务报告了错误：请求过于频繁，请稍后再试。";
    const std::string first = service.enVerifs("guess-1");
    EXPECT_NE(service.enVerifs("guess-2"), first);
    service.enVerifs("guess-3");
    EXPECT_EQ(refused("guess-4"), rationed);
    EXPECT_EQ(refused("guess-5"), rationed);
    // Other operations are not counted.
    EXPECT_EQ(service.post(kReadPath, soapQuery("select 1 AS ONE")).status, 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(service.enVerifs("guess-1"), first);  // one came back
    EXPECT_EQ(refused("guess-6"), rationed);        // and only one

    const std::string lines = log.all();
    std::size_t logged = 0;
    for (std::size_t at = 0; (at = lines.find("拒绝：EnVerifs 过于频繁", at)) != std::string::npos;
         ++at, ++logged)
        EXPECT_NE(lines.rfind(" 127.0.0.1:", at), std::string::npos) << lines;
    EXPECT_EQ(logged, 3u) << lines;
    EXPECT_NE(lines.find(".EnVerifs "), std::string::npos) << lines;
    EXPECT_NE(lines.find(" ms 拒绝：EnVerifs 过于频繁（每个地址连续最多 3 次，此后每 1000 毫秒 1 "
                         "次）\n"),
              std::string::npos)
        << lines;
    EXPECT_EQ(lines.find("guess-"), std::string::npos) << lines;  // passwords never
}

// With the service's own limits, five calls in a row from one machine are answered: more than
// a sign-in (one or two), a registration or a password change takes.
TEST(Access, EnVerifsServesSigningInAsBefore) {
    TestService service;
    const std::string stored = service.enVerifs("mima-1");
    EXPECT_EQ(service.enVerifs("mima-1"), stored);
    EXPECT_EQ(service.enVerifs("mima-1"), stored);
    EXPECT_EQ(service.enVerifs("mima-1"), stored);
    EXPECT_NE(service.enVerifs("mima-2"), stored);
}

// What `serve` says on stderr, and its exit status.
std::pair<int, std::string> serveSays(const std::vector<std::string>& args) {
    std::ostringstream err;
    std::streambuf* was = std::cerr.rdbuf(err.rdbuf());
    const int status = server::runServerCommand(args);
    std::cerr.rdbuf(was);
    return {status, err.str()};
}

TEST_F(AccessTokenFiles, ServeRefusesAccessOptionsItCannotHonour) {
    const std::string db = (dir / "prices.db").string();
    ASSERT_EQ(server::runServerCommand({"init", "--db", db}), 0);
    const auto write = [&](const std::string& name, const std::string& text) {
        const auto path = (dir / name).string();
        std::ofstream(path) << text;
        return path;
    };
    const std::string empty = write("empty", "");
    const std::string pem = write("not-a-cert.pem", "-----BEGIN NOTHING-----\n");
    const struct {
        std::vector<std::string> options;
        int status;
        std::string says;
    } cases[] = {
        {{"--access-token-file", (dir / "missing").string()},
         1,
         "无法读取访问令牌文件“" + (dir / "missing").string() + "”"},
        {{"--access-token-file", empty}, 1, "访问令牌文件“" + empty + "”是空的"},
        {{"--allow", "127.0.0.1", "--allow", "10.1.0.0/33"},
         2,
         "--allow：“10.1.0.0/33”的前缀长度应在 0 到 32 之间。"},
        {{"--allow", "intranet"}, 2, "--allow：“intranet”不是 IP 地址或网段"},
        {{"--tls-client-ca", pem}, 2, "--tls-client-ca 要和 --tls-cert、--tls-key 一起给出"},
        {{"--tls-cert", pem, "--tls-key", pem, "--tls-client-ca", empty},
         1,
         "无法检查客户端证书：文件“" + empty + "”无法读取，或其中没有 PEM 格式的证书。"},
        {{"--tls-cert", pem, "--tls-key", pem, "--tls-client-ca", pem},
         1,
         "无法检查客户端证书：文件“" + pem + "”"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"serve", "--db", db, "--listen", "127.0.0.1:0"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto [status, said] = serveSays(args);
        EXPECT_EQ(status, c.status) << c.says << "\n" << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
    }
}

// The real program, started with access options: they reach the service it runs.
TEST_F(AccessTokenFiles, ServeAppliesItsAccessOptions) {
    const std::string db = (dir / "prices.db").string();
    ASSERT_EQ(server::runServerCommand({"init", "--db", db}), 0);
    const std::string token = file(std::string(kToken) + "\n");
    const std::string log = (dir / "log").string();
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err >= 0) ::dup2(err, 2);
        ::execl(TARVELO_SERVER, TARVELO_SERVER, "serve", "--db", db.c_str(), "--listen",
                "127.0.0.1:0", "--allow", "127.0.0.1", "--allow", "fd00::/8", "--access-token-file",
                token.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string said;
    char buf[512];
    for (ssize_t n;
         said.find("Ctrl+C") == std::string::npos && (n = ::read(out[0], buf, sizeof buf)) > 0;)
        said.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    struct Stop {
        pid_t pid;
        ~Stop() {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    } stop{child};
    EXPECT_NE(said.find("访问限制：允许的网络、访问令牌。"), std::string::npos) << said;
    const auto at = said.find("http://127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << said;
    const int port = std::stoi(said.substr(at + std::strlen("http://127.0.0.1:")));

    httplib::Client client("127.0.0.1", port);
    const auto without = client.Get(kWsdlPath);
    ASSERT_TRUE(without);
    EXPECT_EQ(without->status, 401);
    const auto with =
        client.Get(kWsdlPath, httplib::Headers{{"Authorization", std::string("Bearer ") + kToken}});
    ASSERT_TRUE(with);
    EXPECT_EQ(with->status, 200);
    std::ifstream in(log);
    const std::string logged((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(logged.find("GET " + kWsdlPath + " 0.0 ms 拒绝（401）：没有带访问令牌"),
              std::string::npos)
        << logged;
}

}  // namespace
}  // namespace tarvelo::test
