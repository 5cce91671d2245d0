#include "TestSupport.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <string>

#ifndef GPS_SOURCE_DIR
#define GPS_SOURCE_DIR ""
#endif

namespace testsupport {

std::wstring ExeFolder()
{
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(NULL, path, MAX_PATH);
    std::wstring s(path, n);
    return s.substr(0, s.find_last_of(L'\\') + 1);
}

TempDir::TempDir()
{
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    static LONG counter = 0;
    for (;;) {
        wchar_t name[64];
        swprintf(name, 64, L"gpst_%lu_%ld", GetCurrentProcessId(), InterlockedIncrement(&counter));
        path_ = std::wstring(base) + name;
        if (CreateDirectoryW(path_.c_str(), NULL)) break;
    }
}

TempDir::~TempDir() { RemoveTree(path_); }

void RemoveTree(const std::wstring& path)
{
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((path + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::wstring n = fd.cFileName;
            if (n == L"." || n == L"..") continue;
            std::wstring full = path + L"\\" + n;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(full);
            else {
                SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(full.c_str());
            }
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    RemoveDirectoryW(path.c_str());
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes)
{
    FILE* fp = _wfopen(path.c_str(), L"wb");
    if (!fp) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), fp) == bytes.size();
    return fclose(fp) == 0 && ok;
}

bool ReadFileBytes(const std::wstring& path, std::string* bytes)
{
    FILE* fp = _wfopen(path.c_str(), L"rb");
    if (!fp) return false;
    bytes->clear();
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, fp)) > 0) bytes->append(buf, n);
    fclose(fp);
    return true;
}

namespace {
struct WsaInit
{
    WsaInit() { WSADATA d; WSAStartup(MAKEWORD(2, 2), &d); }
};
void EnsureWsa() { static WsaInit init; }

// Wine gives no usable handle for a Unix child, so the shell records its pid.
bool SpawnUnix(const std::string& commandLine)
{
    STARTUPINFOA si = {sizeof si};
    PROCESS_INFORMATION pi = {};
    std::string cmd = commandLine;
    if (!CreateProcessA(NULL, &cmd[0], NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) return false;
    if (pi.hThread) CloseHandle(pi.hThread);
    if (pi.hProcess) CloseHandle(pi.hProcess);
    return true;
}

std::string UniqueUnixPath(const char* suffix)
{
    static LONG counter = 0;
    char buf[128];
    snprintf(buf, sizeof buf, "/tmp/gpspeer_%lu_%ld_%lu%s", GetCurrentProcessId(),
             InterlockedIncrement(&counter), GetTickCount(), suffix);
    return buf;
}

std::wstring UnixToWine(const std::string& unixPath)
{
    std::wstring w = L"Z:";
    for (char c : unixPath) w += (c == '/') ? L'\\' : (wchar_t)(unsigned char)c;
    return w;
}
}  // namespace

bool UnixPeer::Start(const std::string& commandLine)
{
    Stop();
    pidFile_ = UniqueUnixPath(".pid");
    std::string cmd = "/bin/sh -c \"echo $$ > " + pidFile_ + "; exec " + commandLine + "\"";
    if (!SpawnUnix(cmd)) return false;
    std::wstring w = UnixToWine(pidFile_);
    for (int i = 0; i < 200; ++i) {
        if (GetFileAttributesW(w.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
        Sleep(25);
    }
    return false;
}

void UnixPeer::Stop()
{
    if (pidFile_.empty()) return;
    std::string cmd = "/bin/sh -c \"kill $(cat " + pidFile_ + ") 2>/dev/null; rm -f " + pidFile_ + "\"";
    SpawnUnix(cmd);
    std::wstring w = UnixToWine(pidFile_);
    for (int i = 0; i < 200 && GetFileAttributesW(w.c_str()) != INVALID_FILE_ATTRIBUTES; ++i) Sleep(25);
    pidFile_.clear();
}

int RunUnix(const std::string& commandLine, int timeoutMs)
{
    std::string done = UniqueUnixPath(".rc");
    std::string cmd = "/bin/sh -c \"" + commandLine + "; echo $? > " + done + ".tmp; mv " + done +
                      ".tmp " + done + "\"";
    if (!SpawnUnix(cmd)) return -1;
    std::wstring w = UnixToWine(done);
    for (int waited = 0; waited < timeoutMs; waited += 25) {
        std::string rc;
        if (ReadFileBytes(w, &rc)) {
            DeleteFileW(w.c_str());
            return atoi(rc.c_str());
        }
        Sleep(25);
    }
    return -1;
}

int FreeLoopbackPort()
{
    EnsureWsa();
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    int port = -1;
    if (bind(s, (sockaddr*)&a, sizeof a) == 0) {
        int len = sizeof a;
        getsockname(s, (sockaddr*)&a, &len);
        port = ntohs(a.sin_port);
    }
    closesocket(s);
    return port;
}

bool WaitForPort(int port, int timeoutMs)
{
    EnsureWsa();
    for (int waited = 0; waited <= timeoutMs; waited += 50) {
        SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons((u_short)port);
        bool ok = connect(s, (sockaddr*)&a, sizeof a) == 0;
        closesocket(s);
        if (ok) return true;
        Sleep(50);
    }
    return false;
}

std::string SourceDirUnix() { return GPS_SOURCE_DIR; }

std::wstring UnixPathToWine(const std::string& unixPath) { return UnixToWine(unixPath); }

}  // namespace testsupport
