// The common utilities' exception type. Constructing one leaves a trace: a
// minidump of the process at that moment and a warning in the event log. The
// same dump writer is the process's last-chance crash filter.
#pragma once
#include <windows.h>

#include <exception>
#include <string>

#include "ElvarinDef.h"

class ELVARIN_API ExceptionUtility : public std::exception
{
public:
    explicit ExceptionUtility(const char* message);
    explicit ExceptionUtility(unsigned long osError);
    explicit ExceptionUtility(long comError);
    ExceptionUtility(const ExceptionUtility& other);               // no new dump
    ExceptionUtility& operator=(const ExceptionUtility& other);
    virtual ~ExceptionUtility() throw();

    virtual const char* what() const throw();
    const wchar_t* GetMiniDumpFile() const;
    const unsigned long GetOSError() const;
    const long GetCOMError() const;

    // Names a new dump file in the user's Templates folder; `path` holds MAX_PATH characters.
    static bool GetDumpFilePath(wchar_t* path);
    // Writes a dump of the current process (when a file can be named and
    // created) and then the event-log entry; `path` receives the dump's name.
    static void CreateMiniDump(EXCEPTION_POINTERS* pointers, wchar_t* path, const std::wstring& description);
    // Installs the crash filter, keeping the filter it replaces.
    static void RegisterUnhandledExceptionFilter();

private:
    void Init(const char* message, unsigned long osError, long comError);
    int CreateMiniDump(EXCEPTION_POINTERS* pointers);   // the constructors' dump step

    char m_szMessage[128];
    wchar_t m_szMiniDumpFile[MAX_PATH];
    unsigned long m_dwOSError;
    long m_hrCOMError;
};
