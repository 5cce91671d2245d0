// What the link tests share: the real proxies they go through (dante,
// microsocks, tinyproxy, squid), each on a loopback port of its own with its
// own configuration in the given folder (a port another process took meanwhile
// is retried on another), the proxy settings for one, and the module log.
#pragma once
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "TestSupport.h"
#include "transport/ClientSocket.h"

namespace corbisktest {

// Real proxies, each on a free port with its own configuration.
struct ProxyPeer
{
    const testsupport::UnixTempDir& dir;
    int port = 0;
    testsupport::UnixPeer peer;
    explicit ProxyPeer(const testsupport::UnixTempDir& d) : dir(d) {}

    // What the proxy has logged so far, for a failure message.
    std::string Log() const { return logFile_.empty() ? std::string() : dir.Read(logFile_); }

    // Its log says what became of each request (the tunnel's target refused,
    // the client closed, ...); by default it names none.
    bool StartDante()
    {
        logFile_ = "danted.log";
        return Run("/usr/sbin/danted", [&](int p) {
            dir.Write("danted.conf", "logoutput: stderr\n"
                                     "internal: 127.0.0.1 port = " + std::to_string(p) + "\n"
                                     "external: 127.0.0.1\n"
                                     "clientmethod: none\n"
                                     "socksmethod: none\n"
                                     "user.privileged: root\n"
                                     "user.unprivileged: nobody\n"
                                     "client pass {\n from: 127.0.0.0/8 to: 0.0.0.0/0\n"
                                     " log: connect disconnect error\n}\n"
                                     "socks pass {\n from: 127.0.0.0/8 to: 0.0.0.0/0\n command: connect\n"
                                     " log: connect disconnect error\n}\n");
            return "/usr/sbin/danted -f " + dir.Unix("danted.conf") + " 2>" + dir.Unix("danted.log");
        });
    }
    bool StartMicrosocks(const char* user, const char* password)
    {
        logFile_ = "microsocks.log";
        return Run("/usr/bin/microsocks", [&](int p) {
            return std::string("/usr/bin/microsocks -i 127.0.0.1 -p ") + std::to_string(p) + " -u " + user + " -P " +
                   password + " >" + dir.Unix("microsocks.log") + " 2>&1";
        });
    }
    // Tinyproxy refuses CONNECT to any port not listed in a ConnectPort line
    // (without one, 0 here, it lets CONNECT through to every port).
    bool StartTinyproxy(int allowedConnectPort)
    {
        logFile_ = "tinyproxy.log";
        return Run("/usr/bin/tinyproxy", [&](int p) {
            dir.Write("tinyproxy.conf", "User nobody\nGroup nogroup\n"
                                        "Port " + std::to_string(p) + "\n"
                                        "Listen 127.0.0.1\nTimeout 60\nAllow 127.0.0.1\nMaxClients 16\n" +
                                        (allowedConnectPort > 0
                                             ? "ConnectPort " + std::to_string(allowedConnectPort) + "\n"
                                             : std::string()));
            return "/usr/bin/tinyproxy -d -c " + dir.Unix("tinyproxy.conf") + " >" + dir.Unix("tinyproxy.log") +
                   " 2>&1";
        });
    }

    // Squid in the foreground, memory only; CONNECT only to the allowed port
    // (0: to every port).
    bool StartSquid(int allowedConnectPort)
    {
        const std::string allowed = allowedConnectPort > 0 ? std::to_string(allowedConnectPort) : "1-65535";
        logFile_ = "squid.log";
        return Run("/usr/sbin/squid", [&](int p) {
            dir.Write("squid.conf", "http_port 127.0.0.1:" + std::to_string(p) + "\n"
                                    "pid_filename none\ncache_log stdio:/dev/stderr\naccess_log none\n"
                                    "cache deny all\npinger_enable off\nshutdown_lifetime 0 seconds\n"
                                    "acl localnet src 127.0.0.1\n"
                                    "acl allowed_ports port " + allowed + "\n"
                                    "acl CONNECT method CONNECT\n"
                                    "http_access deny CONNECT !allowed_ports\n"
                                    "http_access allow localnet\nhttp_access deny all\n");
            return "/usr/sbin/squid -N -f " + dir.Unix("squid.conf") + " 2>" + dir.Unix("squid.log");
        });
    }

    // One of the above by program name ("dante", "microsocks", "tinyproxy",
    // "squid"); the HTTP proxies let CONNECT through to allowedConnectPort only
    // (0: to every port).
    bool Start(const std::string& program, int allowedConnectPort, const char* user, const char* password)
    {
        if (program == "dante") return StartDante();
        if (program == "microsocks") return StartMicrosocks(user, password);
        if (program == "tinyproxy") return StartTinyproxy(allowedConnectPort);
        if (program == "squid") return StartSquid(allowedConnectPort);
        ADD_FAILURE() << "no such proxy: " << program;
        return false;
    }

private:
    std::string logFile_;

    bool Run(const std::string& program, const std::function<std::string(int)>& commandFor)
    {
        if (GetFileAttributesW(testsupport::UnixPathToWine(program).c_str()) == INVALID_FILE_ATTRIBUTES) {
            ADD_FAILURE() << "proxy program missing: " << program;
            return false;
        }
        port = peer.StartListening(commandFor, 30000);
        if (port <= 0) ADD_FAILURE() << peer.error();
        return port > 0;
    }
};

// One proxy of each program (and credentials) for the whole test program,
// started by the first case that asks for it and ended after the last case:
// starting and stopping a proxy costs more than a case through it. Their
// HTTP CONNECT goes to every port; a case that needs a refusal starts its own.
class SharedProxies : public ::testing::Environment
{
public:
    // Null when it could not be started (the failure is added).
    static ProxyPeer* Get(const std::string& program, const char* user = "", const char* password = "")
    {
        const std::string key = program + "\n" + user + "\n" + password;
        auto& all = Entries();
        auto it = all.find(key);
        if (it == all.end()) {
            std::unique_ptr<Entry> e(new Entry);
            if (!e->proxy.Start(program, 0, user, password)) return nullptr;
            it = all.emplace(key, std::move(e)).first;
        }
        return &it->second->proxy;
    }
    void TearDown() override { Entries().clear(); }

private:
    struct Entry
    {
        testsupport::UnixTempDir dir;
        ProxyPeer proxy{dir};
    };
    static std::map<std::string, std::unique_ptr<Entry>>& Entries()
    {
        static std::map<std::string, std::unique_ptr<Entry>> all;
        return all;
    }
};
inline ::testing::Environment* const g_sharedProxies = ::testing::AddGlobalTestEnvironment(new SharedProxies);

// Settings for a proxy on 127.0.0.1.
inline tagProxServerInfo Proxy(int type, int port, const char* user = "", const char* password = "")
{
    tagProxServerInfo p = {};
    p.nUseProxy = 1;
    p.nProxyType = type;
    strcpy(p.szProxyHost, "127.0.0.1");
    p.nProxyPort = port;
    strcpy(p.szUserName, user);
    strcpy(p.szPassword, password);
    return p;
}

// Everything the server link's module log holds so far (the Log folder beside the tests).
inline std::string ReadModuleLogs()
{
    std::wstring folder = testsupport::ExeFolder() + L"Log";
    std::string all;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((folder + L"\\*.log").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return all;
    do {
        std::string s;
        if (testsupport::ReadFileBytes(folder + L"\\" + fd.cFileName, &s)) all += s;
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return all;
}

// This process's lines of the module log (every test process writes to it),
// the last few thousand bytes: a failed proxy handshake is logged there with
// the proxy's reply.
inline std::string OwnModuleLogLines()
{
    const std::string own = testsupport::LinesOfProcess(ReadModuleLogs());
    return own.size() > 4000 ? own.substr(own.size() - 4000) : own;
}

}  // namespace corbisktest
