// tools/silent_dns.py for one test: a name server on a loopback address of
// its own that holds every query until Answer(). A case whose lookups must go
// to it runs again in a test process of its own (RunCase), whose
// /etc/resolv.conf, in a mount namespace of its own that nothing else sees,
// names the server; the programs that process starts inherit it. It binds
// port 53 and mounts: the tests run as root.
#pragma once
#include <memory>
#include <set>
#include <string>

#include "TestSupport.h"

namespace testsupport {

class SilentNameServer
{
public:
    SilentNameServer() = default;
    SilentNameServer(const SilentNameServer&) = delete;
    SilentNameServer& operator=(const SilentNameServer&) = delete;
    // In the case that starts the other: the server. False with error() set.
    bool Start();
    // In the case RunCase started: the server its starter runs. False when
    // this process was not started so.
    bool Attach();
    // Runs caseName (a DISABLED_ case of this program, which only this runs)
    // with the resolver's time-outs long enough to hold a lookup for minutes.
    // Its exit code (97: no mount namespace of its own), its output in *out.
    int RunCase(const std::string& caseName, int timeoutMs, std::string* out) const;
    // Every query so far, one "QUERY <id> <name>" line each (see the tool).
    std::string Log() const;
    // The ids of the queries for one name: a new id is a new lookup, the same
    // id again only a resend of it.
    std::set<std::string> QueryIds(const std::string& name) const;
    // Every held query and every later one is answered (127.0.0.1).
    bool Answer() const;
    const std::string& error() const { return error_; }

private:
    std::unique_ptr<UnixTempDir> own_;
    UnixPeer peer_;
    std::string dir_, error_;
};

}  // namespace testsupport
