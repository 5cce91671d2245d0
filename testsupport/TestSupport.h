// Small fixtures shared by the tests: temporary folders, the folder of the
// running test program, and Linux-side peers started from a Windows test.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <string>

namespace testsupport {

// Folder of the running executable, ending in a backslash.
std::wstring ExeFolder();

// A fresh folder under the test's temporary folder, removed with its content.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::wstring& path() const { return path_; }   // no trailing backslash
    std::wstring file(const std::wstring& name) const { return path_ + L"\\" + name; }
private:
    std::wstring path_;
};

// Deletes a folder tree; ignores what cannot be deleted.
void RemoveTree(const std::wstring& path);

bool WriteFileBytes(const std::wstring& path, const std::string& bytes);
bool ReadFileBytes(const std::wstring& path, std::string* bytes);

// A free TCP port on 127.0.0.1 (bound once and released).
int FreeLoopbackPort();

// A long-running program of the Linux side (a peer: simulator, proxy, server).
// Wine starts Unix executables through CreateProcess but gives no usable
// process handle, so the peer runs under /bin/sh, which records its pid;
// Stop (and the destructor) kills it. The command line is one shell command,
// e.g. "/usr/bin/python3 /src/tools/gps_sim.py --port 1234".
class UnixPeer
{
public:
    UnixPeer() = default;
    ~UnixPeer() { Stop(); }
    UnixPeer(const UnixPeer&) = delete;
    UnixPeer& operator=(const UnixPeer&) = delete;
    bool Start(const std::string& commandLine);
    void Stop();
private:
    std::string pidFile_;
};

// Runs one shell command on the Linux side and waits for it; returns its exit
// status, or -1 when it could not be started or did not finish in time.
int RunUnix(const std::string& commandLine, int timeoutMs);

// "/tmp/x.png" -> "Z:\tmp\x.png" (Wine maps Z: to the Unix root).
std::wstring UnixPathToWine(const std::string& unixPath);

// Waits until something accepts TCP connections on 127.0.0.1:port.
bool WaitForPort(int port, int timeoutMs);

// The source tree's root as a Unix path (set at build time), for scripts under tools/.
std::string SourceDirUnix();

}  // namespace testsupport
