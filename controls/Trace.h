// The control library's debug trace, switched on by WDBG.INI in the folder of
// the running executable. One stream per process; it has no lock because the
// library traces only on the window's thread.
#pragma once
#include <windows.h>

#include <cstdio>

#include "PallidorDef.h"

class CHMICtrlBase;

class PALLIDOR_API CTraceStream
{
public:
    CTraceStream();
    ~CTraceStream();
    CTraceStream(const CTraceStream&) = delete;
    CTraceStream& operator=(const CTraceStream&) = delete;

    // Reads WDBG.INI beside the running executable.
    void Init(HMODULE module);
    // The same with WDBG.INI looked up in the given folder; the trace file is
    // kept inside that folder whatever the INI names.
    void InitInFolder(const wchar_t* folder);
    void Close();

    CTraceStream& Put(const wchar_t* text);
    CTraceStream& PutInt(int value);
    int IsEnabled() const { return m_bEnabled; }
    FILE* GetFile() const { return m_pFile; }

    static CTraceStream& Instance();

private:
    FILE* m_pFile;     // null when no trace file
    int m_bEnabled;    // debugger output on
};

PALLIDOR_API const wchar_t* SafeText(const wchar_t* text);
PALLIDOR_API void TraceMessage(const wchar_t* text);
PALLIDOR_API void TraceCtrlMessage(CHMICtrlBase* ctrl, const wchar_t* text);
PALLIDOR_API void TraceFormat(const wchar_t* format, ...);
PALLIDOR_API void TraceError(CHMICtrlBase* ctrl, const wchar_t* text, const char* file, int line);
PALLIDOR_API void TraceFileLine(const wchar_t* text, const char* file, int line);
PALLIDOR_API int TraceAssert(const wchar_t* text, CHMICtrlBase* ctrl, const char* file, int line);
PALLIDOR_API char* W2A(const wchar_t* text, char* buffer, int length);
PALLIDOR_API wchar_t* A2W(const char* text, wchar_t* buffer, int length);

// The names the pages and the images use for the same lines.
PALLIDOR_API void TraceFrameMessage(const wchar_t* text);
PALLIDOR_API void TraceFormatMessage(const wchar_t* format, ...);
