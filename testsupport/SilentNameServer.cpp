/*
 * Runs tools/silent_dns.py out of a temporary folder and shares it between two test processes
 * through that folder. The first process calls Start and then RunCase, which hands the folder's
 * path to a child in an environment variable; the child picks it up with Attach. Log, QueryIds and
 * Answer work on files below dir_, so they behave alike in both processes once dir_ is set.
 */
#include "SilentNameServer.h"

#include <cstdlib>
#include <sstream>

namespace testsupport {

namespace {
const char kDirVariable[] = "GPS_SILENT_DNS_DIR";
}

bool SilentNameServer::Start()
{
    own_.reset(new UnixTempDir());
    dir_ = own_->root();
    if (!peer_.Start("/usr/bin/python3 " + SourceDirUnix() + "/tools/silent_dns.py --log " + own_->Unix("dns.log") +
                     " --answer-file " + own_->Unix("answer"))) {
        error_ = peer_.error();
        return false;
    }
    if (!own_->WaitForText("dns.log", "\n", 20000)) {
        error_ = "the name server did not start";
        return false;
    }
    std::string first = own_->Read("dns.log");
    first = first.substr(0, first.find('\n'));
    if (first.compare(0, 7, "LISTEN ") != 0) {
        error_ = first + " (it binds port 53: the tests run as root)";
        return false;
    }
    if (!own_->Write("resolv.conf", "nameserver " + first.substr(7) + "\noptions timeout:30 attempts:5\n")) {
        error_ = "resolv.conf not written";
        return false;
    }
    return true;
}

bool SilentNameServer::Attach()
{
    const char* dir = getenv(kDirVariable);
    if (!dir) return false;
    dir_ = dir;
    return true;
}

int SilentNameServer::RunCase(const std::string& caseName, int timeoutMs, std::string* out) const
{
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    if (!((exe[0] == L'Z' || exe[0] == L'z') && exe[1] == L':')) {
        *out = "the program is not on Wine's Z: drive";
        return -1;
    }
    std::string exeUnix;
    for (const wchar_t* p = exe + 2; *p; ++p) exeUnix += *p == L'\\' ? '/' : (char)*p;
    // The inner shell gets resolv.conf, wine-run, the program and the case name as $0 to $3, so
    // its single-quoted text holds no paths to quote. The bind mount comes after unshare, or it
    // would change /etc/resolv.conf for the whole system.
    const std::string script =
        "cd \"" + exeUnix.substr(0, exeUnix.rfind('/')) + "\" || exit 96\n"
        "export " + std::string(kDirVariable) + "=\"" + dir_ + "\"\n"
        "exec unshare --mount --propagation private /bin/sh -c '"
        "mount --bind \"$0\" /etc/resolv.conf || exit 97; "
        "exec \"$1\" \"$2\" --gtest_also_run_disabled_tests --gtest_filter=\"$3\"' \"" +
        dir_ + "/resolv.conf\" \"" + BinaryDirUnix() + "/wine-run\" \"" + exeUnix + "\" " + caseName + " >\"" +
        dir_ + "/child.txt\" 2>&1\n";
    if (!WriteFileBytes(UnixPathToWine(dir_ + "/run.sh"), script)) {
        *out = "run.sh not written";
        return -1;
    }
    const int rc = RunUnix("/bin/sh " + dir_ + "/run.sh", timeoutMs);
    // ReadFileBytes leaves the string alone when the file cannot be opened, so old text is cleared
    // first.
    out->clear();
    ReadFileBytes(UnixPathToWine(dir_ + "/child.txt"), out);
    return rc;
}

std::string SilentNameServer::Log() const
{
    std::string s;
    ReadFileBytes(UnixPathToWine(dir_ + "/dns.log"), &s);
    return s;
}

std::set<std::string> SilentNameServer::QueryIds(const std::string& name) const
{
    std::set<std::string> ids;
    std::istringstream lines(Log());
    std::string word, id, asked;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        if (in >> word >> id >> asked && word == "QUERY" && asked == name) ids.insert(id);
    }
    return ids;
}

bool SilentNameServer::Answer() const { return WriteFileBytes(UnixPathToWine(dir_ + "/answer"), ""); }

}  // namespace testsupport
