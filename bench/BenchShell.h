// The real program for the benchmarks that run it: a private installation of
// it and its start in a job. Needs VANTREL_RES_DIR and the Ternwick library.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "DBManage.h"
#include "FileCopy.h"
#include "TestSupport.h"

namespace benchshell {

inline std::string Narrow(const std::wstring& w)
{
    std::string s;
    for (wchar_t c : w) s += (char)c;
    return s;
}

// The program, its libraries and its resources in a folder of its own (root
// ends in a backslash), the home page as its setting. False when the setting
// could not be written.
inline bool Install(const std::wstring& root)
{
    using testsupport::LinkOrCopy;
    const std::wstring bin = testsupport::ExeFolder();
    WIN32_FIND_DATAW fd;
    HANDLE f = FindFirstFileW((bin + L"*.dll").c_str(), &fd);
    if (f != INVALID_HANDLE_VALUE) {
        do LinkOrCopy(bin + fd.cFileName, root + fd.cFileName);
        while (FindNextFileW(f, &fd));
        FindClose(f);
    }
    LinkOrCopy(bin + L"Vantrel.exe", root + L"Vantrel.exe");
    LinkOrCopy(bin + L"Wendrake.exe", root + L"Wendrake.exe");
    const std::wstring res = testsupport::UnixPathToWine(VANTREL_RES_DIR);
    for (const wchar_t* d : {L"Layout", L"MuiLang", L"Config", L"Home"})
        testsupport::CopyTree(res + L"\\" + d, root + d);
    CDBManage* db = CDBManage::m_pInstance;
    if (!db || db->InitDBFile((root + L"DB").c_str(), -1) != 1) return false;
    const bool ok = db->SetSysHomePage(L"http://vantrel.home/index.html");
    db->CloseDBFile();
    return ok;
}

// The shell runs in a job with the render processes it starts, so its end
// ends them too: one it was still starting when it was ended (under load, the
// shell is ended within seconds of its spares' start) may never end by
// itself, and held the benchmark's output open, so its run never ended.
struct Shell
{
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    HANDLE process = nullptr;
    DWORD pid = 0;
    Shell()
    {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (job) SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    ~Shell()
    {
        if (job) TerminateJobObject(job, 0);
        if (process) {
            TerminateProcess(process, 0);
            WaitForSingleObject(process, 20000);
            CloseHandle(process);
        }
        if (job) CloseHandle(job);
    }
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;
    bool Running() const { return process && WaitForSingleObject(process, 0) == WAIT_TIMEOUT; }
};

// Starts root's Vantrel.exe with args (may be empty) in the shell's job, with
// env's variables set for it alone.
inline bool Start(const std::wstring& root, const std::wstring& args,
                  const std::vector<std::pair<const wchar_t*, std::wstring>>& env, Shell* shell)
{
    for (const auto& v : env) SetEnvironmentVariableW(v.first, v.second.c_str());
    std::wstring cmd = L"\"" + root + L"Vantrel.exe\"";
    if (!args.empty()) cmd += L" " + args;
    STARTUPINFOW si = {sizeof si};
    PROCESS_INFORMATION pi = {};
    BOOL ok = CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, root.c_str(), &si,
                             &pi);
    for (const auto& v : env) SetEnvironmentVariableW(v.first, nullptr);
    if (!ok) return false;
    // in the job before it runs: every process it starts is in it too
    if (!shell->job || !AssignProcessToJobObject(shell->job, pi.hProcess)) printf("the shell runs outside a job\n");
    ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);
    shell->process = pi.hProcess;
    shell->pid = pi.dwProcessId;
    return true;
}

}  // namespace benchshell
