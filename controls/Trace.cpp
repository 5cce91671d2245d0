// Debug trace: WDBG.INI, the UTF-16 trace file and the debugger output.
#include "Trace.h"

#include <cstdarg>
#include <cwchar>
#include <string>

#include "CodePageText.h"
#include "page/CtrlBase.h"

namespace {

const wchar_t kIniName[] = L"WDBG.INI";
const int kTextMax = 256;   // guarded texts and formatted messages, terminator included

std::wstring FileNameToWide(const char* file)
{
    return file ? codepage::Utf8ToWide(file) : std::wstring(L"NULL");
}

const wchar_t* CtrlName(CHMICtrlBase* ctrl)
{
    // The result may lie in SafeText's static buffer, so it must be used before the next SafeText
    // call.
    return ctrl ? SafeText(ctrl->GetCtrlName()) : L"Unknown";
}

bool StartsWithNoCase(const std::wstring& s, const std::wstring& prefix)
{
    return s.size() >= prefix.size() && _wcsnicmp(s.c_str(), prefix.c_str(), prefix.size()) == 0;
}

// The trace file named by the INI, kept inside the folder: a name that leads
// elsewhere (absolute, "..") is replaced by its last component in the folder.
std::wstring ResolveTraceFile(const std::wstring& folder, const std::wstring& named)
{
    const bool absolute = (named.size() > 1 && named[1] == L':') || named[0] == L'\\' || named[0] == L'/';
    std::wstring joined = absolute ? named : folder + L"\\" + named;
    wchar_t full[MAX_PATH];
    DWORD n = GetFullPathNameW(joined.c_str(), MAX_PATH, full, nullptr);
    // GetFullPathNameW has resolved any ".." by now, and a result of MAX_PATH or more means the
    // buffer was too small. The separator in the prefix keeps C:\App2\t.txt from passing as inside
    // C:\App.
    if (n > 0 && n < MAX_PATH && StartsWithNoCase(full, folder + L"\\"))
        return full;
    size_t cut = named.find_last_of(L"\\/");
    // For folder C:\App and name ..\t.txt the full path is C:\t.txt, which fails the test, so the
    // leaf t.txt gives C:\App\t.txt.
    std::wstring leaf = cut == std::wstring::npos ? named : named.substr(cut + 1);
    if (leaf.empty() || leaf == L"." || leaf == L"..")
        return std::wstring();
    OutputDebugStringW(L"Frame Message:trace file outside the program folder, kept in the folder\r\n");
    return folder + L"\\" + leaf;
}

}  // namespace

CTraceStream::CTraceStream() : m_pFile(nullptr), m_bEnabled(0) {}

CTraceStream::~CTraceStream()
{
    Close();
}

CTraceStream& CTraceStream::Instance()
{
    // Made when the library is loaded (the static below), closed when it is unloaded.
    static CTraceStream s_stream;
    return s_stream;
}

namespace {
// Its constructor runs with the library's static initialisers, so tracing is set up without a call
// from the program.
struct TraceStarter
{
    TraceStarter()
    {
        HMODULE self = nullptr;
        // The module's reference count is left alone, so there is nothing to release; Init ignores
        // the handle anyway.
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&CTraceStream::Instance), &self);
        CTraceStream::Instance().Init(self);
    }
} s_traceStarter;
}  // namespace

void CTraceStream::Close()
{
    if (m_pFile)
        fclose(m_pFile);
    m_pFile = nullptr;
    m_bEnabled = 0;
}

void CTraceStream::Init(HMODULE)
{
    wchar_t path[MAX_PATH] = {0};
    // A null module asks for the executable's path, not the library's. A length of MAX_PATH means
    // the path was cut, and the stream is then left as it was.
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return;
    wchar_t* slash = wcsrchr(path, L'\\');
    if (slash)
        *slash = 0;
    InitInFolder(path);
}

void CTraceStream::InitInFolder(const wchar_t* folder)
{
    // Starting from closed lets a second call switch folders, and leaves tracing off when there is
    // no INI.
    Close();
    if (!folder)
        return;
    std::wstring dir(folder);
    // ResolveTraceFile adds its own separator before comparing prefixes, so a trailing one kept
    // here would make that test fail.
    while (!dir.empty() && (dir.back() == L'\\' || dir.back() == L'/'))
        dir.pop_back();
    FILE* ini = _wfopen((dir + L"\\" + kIniName).c_str(), L"rt");
    if (!ini)
        return;
    // The INI's mere presence turns on debugger output; its first line matters only for the trace
    // file.
    m_bEnabled = 1;
    char line[MAX_PATH] = {0};
    if (fgets(line, MAX_PATH, ini)) {
        size_t len = strlen(line);
        // Cuts the line end, and with it other trailing characters below '0' such as spaces and
        // dots. The unsigned cast keeps bytes from 0x80 up, which could be negative as plain char.
        while (len > 0 && (unsigned char)line[len - 1] < '0')
            line[--len] = 0;
        wchar_t wide[MAX_PATH] = {0};
        codepage::AnsiToWideBuffer(line, wide, MAX_PATH);
        if (len > 0 && wide[0]) {
            std::wstring file = ResolveTraceFile(dir, wide);
            // Binary mode keeps the UTF-16 text free of newline translation; an earlier trace is
            // overwritten.
            if (!file.empty())
                m_pFile = _wfopen(file.c_str(), L"wb");
            if (m_pFile) {
                const unsigned char bom[2] = {0xFF, 0xFE};
                fwrite(bom, 1, 2, m_pFile);
                fflush(m_pFile);
            }
        }
    }
    fclose(ini);
}

CTraceStream& CTraceStream::Put(const wchar_t* text)
{
    if (!text)
        return *this;
    if (m_pFile) {
        fwrite(text, sizeof(wchar_t), wcslen(text), m_pFile);
        // Flushed after each piece, so what was traced before a crash has already left the
        // process.
        fflush(m_pFile);
    }
    if (m_bEnabled)
        OutputDebugStringW(text);
    return *this;
}

CTraceStream& CTraceStream::PutInt(int value)
{
    wchar_t buf[16];
    _snwprintf(buf, 16, L"%d", value);
    buf[15] = 0;
    return Put(buf);
}

const wchar_t* SafeText(const wchar_t* text)
{
    // One buffer serves all callers: a call with a text overwrites what an earlier call returned,
    // so a caller that keeps the result must copy it.
    static wchar_t s_buf[kTextMax];
    if (!text)
        return L"NULL";
    wcsncpy(s_buf, text, kTextMax - 1);
    s_buf[kTextMax - 1] = 0;
    return s_buf;
}

void TraceMessage(const wchar_t* text)
{
    CTraceStream& s = CTraceStream::Instance();
    if (!s.IsEnabled())
        return;
    s.Put(L"Frame Message:").Put(SafeText(text)).Put(L"\r\n");
}

void TraceFrameMessage(const wchar_t* text)
{
    TraceMessage(text);
}

void TraceCtrlMessage(CHMICtrlBase* ctrl, const wchar_t* text)
{
    CTraceStream& s = CTraceStream::Instance();
    if (!s.IsEnabled())
        return;
    s.Put(L"\r\nFrame Message:").Put(SafeText(text)).Put(L"(in control ");
    // The message has been written by this point, so CtrlName may reuse the static buffer.
    s.Put(CtrlName(ctrl)).Put(L")").Put(L"\r\n");
}

namespace {
void TraceFormatV(const wchar_t* format, va_list args)
{
    CTraceStream& s = CTraceStream::Instance();
    if (!s.IsEnabled() || !format)
        return;
    wchar_t buf[kTextMax];
    // With 255 characters or more _vsnwprintf writes no terminator, hence the line after it.
    _vsnwprintf(buf, kTextMax - 1, format, args);
    buf[kTextMax - 1] = 0;
    s.Put(L"Frame Message:").Put(buf).Put(L"\r\n");
}
}  // namespace

void TraceFormat(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    TraceFormatV(format, args);
    va_end(args);
}

void TraceFormatMessage(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    TraceFormatV(format, args);
    va_end(args);
}

void TraceError(CHMICtrlBase* ctrl, const wchar_t* text, const char* file, int line)
{
    CTraceStream& s = CTraceStream::Instance();
    if (!s.IsEnabled())
        return;
    const std::wstring f = FileNameToWide(file);
    s.Put(L"\r\nFrame Error:").Put(SafeText(text)).Put(L"(in control ").Put(CtrlName(ctrl));
    s.Put(L",file=\"").Put(f.c_str()).Put(L"\",line=").PutInt(line).Put(L")\r\n");
}

void TraceFileLine(const wchar_t* text, const char* file, int line)
{
    CTraceStream& s = CTraceStream::Instance();
    if (!s.IsEnabled())
        return;
    const std::wstring f = FileNameToWide(file);
    s.Put(SafeText(text)).Put(L"(file=\"").Put(f.c_str()).Put(L"\",line=").PutInt(line).Put(L"\r\n");
}

int TraceAssert(const wchar_t* text, CHMICtrlBase* ctrl, const char* file, int line)
{
    // The box appears whether or not tracing is enabled, and the call blocks until it is closed.
    std::wstring caption = ctrl && ctrl->GetCtrlName() ? ctrl->GetCtrlName() : L"Unknown";
    const std::wstring f = FileNameToWide(file);
    std::wstring guarded = SafeText(text);
    // wsprintfW writes at most 1024 characters; the message is cut to 255 after it.
    wchar_t msg[1025];
    // The 300-character cut on the file name leaves wsprintfW room for the whole guarded text of
    // up to 255.
    wsprintfW(msg, L"Frame Assert:\r\n(File=\"%s\",line=%d)\r\n%s", f.substr(0, 300).c_str(), line,
              guarded.c_str());
    msg[kTextMax - 1] = 0;
    return MessageBoxW(nullptr, msg, caption.c_str(), MB_OK);
}

char* W2A(const wchar_t* text, char* buffer, int length)
{
    if (!buffer) {
        TraceFormat(L"W2A memory failed,needed length=%d", length);
        return nullptr;
    }
    // Must come before the cast below, which would turn a negative length into a huge size.
    if (length <= 0)
        return buffer;
    codepage::WideToUtf8Buffer(text, buffer, (size_t)length);
    return buffer;
}

wchar_t* A2W(const char* text, wchar_t* buffer, int length)
{
    if (!buffer) {
        TraceFormat(L"A2W memory failed,needed length=%d", length);
        return nullptr;
    }
    // As in W2A, a zero or negative length leaves the buffer untouched.
    if (length <= 0)
        return buffer;
    codepage::Utf8ToWideBuffer(text, buffer, (size_t)length);
    return buffer;
}
