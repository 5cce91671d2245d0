/*
 * Builds a private copy of the program, starts it as a separate process, drives it with mouse and
 * keyboard input, and reads back what it drew and logged. A run goes from Install (the folder)
 * through StartWithHomePage (database, home page, URL map, then Start) to a main window handle,
 * which the click and geometry helpers take. The program is observed from outside: windows are
 * found by process id, class and size, pixels are copied from the screen, and log files are read
 * again on each poll. Settings for the child travel in environment variables, so they must be set
 * before the process is created and are removed afterwards.
 */
#include <winsock2.h>

#include "VantrelTestSupport.h"

#include <gtest/gtest.h>
#include <cstdlib>

#include "DBManage.h"
#include "FileCopy.h"
#include "ShellProcess.h"

namespace vantrel_test {

namespace {

using testsupport::CopyTree;
using testsupport::CopyProgramTree;
using testsupport::LinkOrCopy;

// Carries the search terms into the EnumWindows callback and the result back out, since the
// callback gets a single LPARAM.
struct FindArgs
{
    DWORD pid;
    const wchar_t* cls;
    int width, height;
    bool hiddenToo;
    HWND found;
};

// Returning TRUE goes on to the next window and FALSE ends the enumeration, so the first match
// wins.
BOOL CALLBACK FindProc(HWND h, LPARAM lp)
{
    FindArgs* a = reinterpret_cast<FindArgs*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    if (pid != a->pid || (!a->hiddenToo && !IsWindowVisible(h))) return TRUE;
    wchar_t cls[128] = {0};
    GetClassNameW(h, cls, 128);
    if (wcscmp(cls, a->cls) != 0) return TRUE;
    RECT r;
    GetWindowRect(h, &r);
    // A width of 0 accepts windows of any size, and the height is then ignored too. With 150 and
    // 80, a window of 150 x 81 is passed over.
    if (a->width && (r.right - r.left != a->width || r.bottom - r.top != a->height)) return TRUE;
    a->found = h;
    return FALSE;
}

}  // namespace

Install::Install(bool withLayout)
{
    // The root keeps its trailing backslash, so file names are appended to it directly.
    m_root = m_dir.path() + L"\\";
    const std::wstring bin = testsupport::ExeFolder();
    WIN32_FIND_DATAW fd;
    HANDLE f = FindFirstFileW((bin + L"*.dll").c_str(), &fd);
    if (f != INVALID_HANDLE_VALUE) {
        do {
            LinkOrCopy(bin + fd.cFileName, m_root + fd.cFileName);
        } while (FindNextFileW(f, &fd));
        FindClose(f);
    }
    LinkOrCopy(bin + L"Vantrel.exe", m_root + L"Vantrel.exe");
    LinkOrCopy(bin + L"Wendrake.exe", m_root + L"Wendrake.exe");
    // the browser's public suffix list, as the build lays it beside the library
    if (GetFileAttributesW((bin + L"public_suffix_list.dat").c_str()) != INVALID_FILE_ATTRIBUTES)
        LinkOrCopy(bin + L"public_suffix_list.dat", m_root + L"public_suffix_list.dat");
    const std::wstring res = testsupport::UnixPathToWine(VANTREL_RES_DIR);
    // Without the layout the folder has no Layout directory at all; the other resource folders are
    // copied either way.
    if (withLayout) CopyTree(res + L"\\Layout", m_root + L"Layout");
    CopyTree(res + L"\\MuiLang", m_root + L"MuiLang");
    CopyTree(res + L"\\Config", m_root + L"Config");
    CopyTree(res + L"\\Home", m_root + L"Home");
}

// Takes the whole program tree as it stands instead of gathering it from the build folder and the
// resources.
Install::Install(WholeProgram)
{
    m_root = m_dir.path() + L"\\";
    CopyProgramTree(testsupport::UnixPathToWine(VANTREL_PROGRAM_DIR), m_dir.path());
}

// Owns the process handle. A program still running when its Process goes out of scope is killed,
// so that it does not outlive the test.
Process::~Process()
{
    if (!handle) return;
    // A wait of zero only asks whether the process has ended. TerminateProcess returns before the
    // process is gone, hence the second wait, limited to ten seconds.
    if (WaitForSingleObject(handle, 0) == WAIT_TIMEOUT) {
        TerminateProcess(handle, 99);
        WaitForSingleObject(handle, 10000);
    }
    CloseHandle(handle);
}

// On success the process handle passes to out, whose destructor closes it; on failure out is left
// untouched.
bool Start(const Install& inst, const std::wstring& args, Process* out)
{
    std::wstring cmd = L"\"" + inst.Path(L"Vantrel.exe") + L"\"";
    if (!args.empty()) cmd += L" " + args;
    STARTUPINFOW si = {sizeof si};
    PROCESS_INFORMATION pi = {};
    // CreateProcessW may write into the command line, so it gets the string's own buffer. The null
    // environment lets the child inherit this process's variables as they are now, and the install
    // root becomes its current directory.
    if (!CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, inst.Root().c_str(), &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    out->handle = pi.hProcess;
    out->pid = pi.dwProcessId;
    return true;
}

// Gives STILL_ACTIVE when the time runs out and the exit code otherwise; ~ProgramRun relies on
// that value to decide whether to kill.
DWORD WaitExit(const Process& p, DWORD timeoutMs, const char* file, int line)
{
    testsupport::WaitMark mark(file, line, (int)timeoutMs);
    if (WaitForSingleObject(p.handle, timeoutMs) != WAIT_OBJECT_0) return STILL_ACTIVE;
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(p.handle, &code);
    return code;
}

bool WaitFor(const std::function<bool()>& cond, DWORD timeoutMs, const char* file, int line)
{
    // The other process works under emulation: look again shortly.
    return testsupport::PumpUntil(cond, (int)timeoutMs, 100, file, line);
}

// Looks once, without waiting, among the top-level windows; null when none matches.
HWND FindProcessWindow(DWORD pid, const wchar_t* cls, int width, int height, bool hiddenToo)
{
    FindArgs a = {pid, cls, width, height, hiddenToo, nullptr};
    EnumWindows(FindProc, reinterpret_cast<LPARAM>(&a));
    return a.found;
}

HWND WaitProcessWindow(DWORD pid, const wchar_t* cls, DWORD timeoutMs, int width, int height, const char* file,
                       int line)
{
    HWND found = nullptr;
    WaitFor([&]() { return (found = FindProcessWindow(pid, cls, width, height)) != nullptr; }, timeoutMs, file, line);
    return found;
}

// Posts the messages straight to the window in client coordinates. The real pointer does not move
// and no other window can take the click, unlike with ClickOnScreen.
void Click(HWND window, int x, int y)
{
    const LPARAM at = MAKELPARAM(x, y);
    PostMessageW(window, WM_MOUSEMOVE, 0, at);
    PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(window, WM_LBUTTONUP, 0, at);
}

namespace {

// The pointer moved to a client point of the window, then each button flag in
// turn. Every event carries the point: Wine's display driver hands the
// program each warp of the pointer as a move of its own, late when the
// program is busy, and a button that took the pointer's position as it then
// was landed where an earlier click had been.
void InputAt(HWND window, int x, int y, const std::vector<DWORD>& buttons)
{
    POINT pt = {x, y};
    ClientToScreen(window, &pt);
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    // Slot 0 is the bare move and slot i carries buttons[i - 1], so an empty button list still
    // moves the pointer.
    std::vector<INPUT> in(1 + buttons.size());
    for (size_t i = 0; i < in.size(); ++i) {
        in[i].type = INPUT_MOUSE;
        // Absolute input runs from 0 to 65535 across the primary screen. On a screen 1024 wide, x
        // = 512 gives 512 * 65535 / 1023 = 32799. The 64-bit product cannot overflow, and the
        // check on w keeps the divisor from being zero.
        in[i].mi.dx = (LONG)(pt.x * 65535LL / (w > 1 ? w - 1 : 1));
        in[i].mi.dy = (LONG)(pt.y * 65535LL / (h > 1 ? h - 1 : 1));
        in[i].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | (i ? buttons[i - 1] : 0);
    }
    // One call for the whole batch keeps other input from slipping in between the move and the
    // buttons.
    SendInput((UINT)in.size(), in.data(), sizeof(INPUT));
}

}  // namespace

void ClickOnScreen(HWND window, int x, int y)
{
    InputAt(window, x, y, {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP});
}

void DoubleClickOnScreen(HWND window, int x, int y)
{
    // Both clicks go in one batch at the same point, so neither the double-click time nor its
    // distance can be exceeded between them.
    InputAt(window, x, y, {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP});
}

void MovePointer(HWND window, int x, int y) { InputAt(window, x, y, {}); }

// Leaves the button down; ReleaseOnScreen must follow, with MovePointer between them for a drag.
void PressOnScreen(HWND window, int x, int y) { InputAt(window, x, y, {MOUSEEVENTF_LEFTDOWN}); }

void ReleaseOnScreen(HWND window, int x, int y) { InputAt(window, x, y, {MOUSEEVENTF_LEFTUP}); }

void RightClickOnScreen(HWND window, int x, int y)
{
    InputAt(window, x, y, {MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP});
}

// GetFocus would only report on the calling thread's windows, so the thread that owns the window
// is asked instead.
bool HasKeyboardFocus(HWND window)
{
    GUITHREADINFO info = {sizeof info};
    return GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) && info.hwndFocus == window;
}

// Presses the keys as one chord: down in the given order, up in reverse. For Ctrl and A the four
// events are Ctrl down, A down, A up, Ctrl up.
void PressKeys(const std::vector<WORD>& keys)
{
    std::vector<INPUT> in(2 * keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        INPUT& down = in[i];
        // The release mirrors the press from the end of the array: with two keys, key 0 fills
        // slots 0 and 3, key 1 slots 1 and 2.
        INPUT& up = in[in.size() - 1 - i];
        down.type = up.type = INPUT_KEYBOARD;
        down.ki.wVk = up.ki.wVk = keys[i];
        up.ki.dwFlags = KEYEVENTF_KEYUP;
    }
    SendInput((UINT)in.size(), in.data(), sizeof(INPUT));
}

namespace {

// The main window's fixed measures in client pixels. They repeat the program's own layout, so a
// change there must be made here too.
const int kCaptionButtonWidth = 28, kCaptionRightMargin = 4, kCaptionCentreY = 16;
const int kContentTop = 64, kStatusHeight = 24;

SIZE ClientSize(HWND main)
{
    RECT c = {};
    GetClientRect(main, &c);
    return SIZE{c.right, c.bottom};
}

}  // namespace

// Buttons are counted from the right, so the enum's value is the position. In a client area 1000
// wide, value 0 has its centre at 1000 - 4 - 28 + 14 = 982 and value 1 at 954.
POINT CaptionButtonAt(HWND main, CaptionButton which)
{
    const SIZE s = ClientSize(main);
    return POINT{s.cx - kCaptionRightMargin - kCaptionButtonWidth * ((int)which + 1) + kCaptionButtonWidth / 2,
                 kCaptionCentreY};
}

// Client coordinates, between the head and the status bar: a client area of 1000 x 700 gives 0,
// 64, 1000, 676.
RECT ContentArea(HWND main)
{
    const SIZE s = ClientSize(main);
    return RECT{0, kContentTop, s.cx, s.cy - kStatusHeight};
}

RECT StatusBar(HWND main)
{
    const SIZE s = ClientSize(main);
    return RECT{0, s.cy - kStatusHeight, s.cx, s.cy};
}

// Recognises the menu by place, not class: a visible window of the process whose top right corner
// lies at the menu button's bottom right corner. Null when there is none.
HWND MainMenuShown(HWND main, DWORD pid)
{
    // The button is 24 high, 4 below the top.
    const POINT c = CaptionButtonAt(main, CAPTION_MENU);
    // From the button's centre, half its width of 28 leads to its right edge, and 4 + 24 = 28 is
    // its bottom. Window rectangles are in screen coordinates, so the corner is converted before
    // comparing.
    POINT corner = {c.x + 14, 28};
    ClientToScreen(main, &corner);
    struct Find
    {
        DWORD pid;
        POINT corner;
        HWND found;
        static BOOL CALLBACK Proc(HWND h, LPARAM lp)
        {
            Find* f = reinterpret_cast<Find*>(lp);
            DWORD owner = 0;
            GetWindowThreadProcessId(h, &owner);
            RECT r;
            if (owner != f->pid || !IsWindowVisible(h) || !GetWindowRect(h, &r)) return TRUE;
            // Two pixels of play are allowed each way.
            if (abs(r.top - f->corner.y) > 2 || abs(r.right - f->corner.x) > 2) return TRUE;
            f->found = h;
            return FALSE;
        }
    } find = {pid, corner, nullptr};
    EnumWindows(Find::Proc, reinterpret_cast<LPARAM>(&find));
    return find.found;
}

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string ReadText(const std::wstring& path)
{
    std::string s;
    testsupport::ReadFileBytes(path, &s);
    return s;
}

std::vector<DWORD> ListedIds(const Install& inst)
{
    return shellproc::ParseProcessIdFile(ReadText(inst.Path(L"CurProcessID.dat")));
}

// Copies a screen rectangle into 4 bytes per pixel, blue first, top row first. An empty or
// inverted rectangle gives a Shot without pixels, over which callers' loops do nothing.
Shot Capture(const RECT& r)
{
    Shot s;
    s.w = r.right - r.left;
    s.h = r.bottom - r.top;
    if (s.w <= 0 || s.h <= 0) return s;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = s.w;
    // A negative height makes the bitmap top-down, so that row y starts at y * w * 4.
    bi.bmiHeader.biHeight = -s.h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, dib);
    BitBlt(mem, 0, 0, s.w, s.h, screen, r.left, r.top, SRCCOPY);
    // GDI may batch its drawing; the copy must be finished before the bitmap's memory is read
    // directly.
    GdiFlush();
    // The pixels are copied out here because DeleteObject frees the memory behind bits. Rows of
    // 32-bit pixels need no padding.
    s.px.assign((unsigned char*)bits, (unsigned char*)bits + (size_t)s.w * s.h * 4);
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(mem, old);
    DeleteObject(dib);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    return s;
}

// Writes the shot as an uncompressed 24-bit BMP into the artefacts folder beside the test program.
void SaveArtefact(const Shot& s, const std::wstring& name)
{
    // BMP rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes, and (15 + 3) & ~3 =
    // 16.
    const int stride = (s.w * 3 + 3) & ~3;
    // 54 is the 14-byte file header plus the 40-byte info header, and so also where the pixels
    // start.
    const unsigned size = 54 + (unsigned)stride * (unsigned)s.h;
    std::string out(size, '\0');
    // BMP header numbers are little-endian, lowest byte first.
    auto put32 = [&](size_t at, unsigned v) {
        for (int i = 0; i < 4; ++i) out[at + i] = (char)((v >> (8 * i)) & 0xFF);
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, (unsigned)s.w);
    put32(22, (unsigned)s.h);
    out[26] = 1;
    out[28] = 24;
    // A positive height in the header means bottom-up rows, so the shot's row 0 goes last in the
    // file. Blue, green and red keep their order and the fourth byte is dropped.
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
            for (int c = 0; c < 3; ++c)
                out[54 + (size_t)(s.h - 1 - y) * stride + (size_t)x * 3 + c] = (char)s.px[((size_t)y * s.w + x) * 4 + c];
    std::wstring dir = testsupport::ExeFolder() + L"artefacts";
    // Fails harmlessly when the folder already exists, so the result is not checked.
    CreateDirectoryW(dir.c_str(), nullptr);
    testsupport::WriteFileBytes(dir + L"\\" + name, out);
}

// The search resumes one character on, so overlapping matches count: "aa" occurs twice in "aaa".
int Occurrences(const std::string& text, const std::string& needle)
{
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// Reads the last logged row, since earlier ones may be out of date. Fewer than six numbers, as in
// a line still being written, give false; row may then be partly filled and must not be used.
bool LoggedVehicleRow(const Install& inst, VehicleRow* row)
{
    const std::string mark = kRowLogged;
    const std::string log = LogText(inst);
    const size_t at = log.rfind(mark);
    return at != std::string::npos && sscanf(log.c_str() + at + mark.size(), "%d %d, size %d %d, expand %d %d",
                                             &row->x, &row->y, &row->w, &row->h, &row->ex, &row->ey) == 6 &&
           row->h > 0;
}

namespace {

// The leftmost column with anything dark drawn (an icon, text), -1 when none.
int FirstDarkColumn(const Shot& s)
{
    // Goes column by column, so the first dark pixel met is in the leftmost column.
    for (int x = 0; x < s.w; ++x)
        for (int y = 0; y < s.h; ++y) {
            const COLORREF c = s.At(x, y);
            if (GetRValue(c) < 0x80 && GetGValue(c) < 0x80 && GetBValue(c) < 0x80) return x;
        }
    return -1;
}

}  // namespace

// A channel is drawn indented under its vehicle, so the row below must start further right. If
// nothing dark is below, -1 is never greater than the vehicle's column and the answer is false.
bool ChannelRowShown(const VehicleRow& row)
{
    const int vehicle = FirstDarkColumn(Capture(RECT{row.x, row.y, row.x + row.w, row.y + row.h}));
    const int below = FirstDarkColumn(Capture(RECT{row.x, row.y + row.h, row.x + row.w, row.y + 2 * row.h}));
    return vehicle >= 0 && below > vehicle;
}

bool ExpandVehicle(HWND main, const VehicleRow& row)
{
    ClickScreen(main, row.ex, row.ey);
    return WaitFor([&] { return ChannelRowShown(row); }, 30000);
}

// The window only serves to convert: InputAt turns the point back into the same screen point. The
// click therefore lands on whatever window lies there, which is how popups and dialogs are clicked
// through the main window.
void ClickScreen(HWND main, int sx, int sy)
{
    POINT p = {sx, sy};
    ScreenToClient(main, &p);
    ClickOnScreen(main, p.x, p.y);
}

void DoubleClickScreen(HWND main, int sx, int sy)
{
    POINT p = {sx, sy};
    ScreenToClient(main, &p);
    DoubleClickOnScreen(main, p.x, p.y);
}

// Writes four matching devices into both simulator files. groupTail goes inside the Organization
// element after the devices, iniTail after the devices line; the second file is written only if
// the first was.
bool WriteDahuaFleet(const Install& inst, const std::string& groupTail, const std::string& iniTail)
{
    std::string group, devices;
    for (int n = 1; n <= 4; ++n) {
        char code[16];
        // For n = 1 the code is 2000001, with id 1000001 and the ini entry 2000001:1.
        snprintf(code, sizeof code, "20%05d", n);
        group += std::string("<Device name=\"") + code + "\" id=\"" + std::to_string(1000000 + n) + "\"/>";
        devices += std::string(n > 1 ? "," : "") + code + ":1";
    }
    return testsupport::WriteFileBytes(
               inst.Path(L"VideoDependsDLL\\DH\\dgroup.xml"),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Organization><Department coding=\"001\" name=\"Fleet\"/>"
               "<Devices>" + group + "</Devices>" + groupTail + "</Organization>\n") &&
           testsupport::WriteFileBytes(inst.Path(L"VideoDependsDLL\\DH\\sim.ini"),
                                       "[values]\ndevices=" + devices + "\n" + iniTail);
}

// Joins the logs in the order the folder lists them, which need not be the order of writing. Empty
// when there is no log yet.
std::string LogText(const Install& inst)
{
    std::string all;
    WIN32_FIND_DATAW fd;
    HANDLE f = FindFirstFileW(inst.Path(L"Log\\*.log").c_str(), &fd);
    if (f == INVALID_HANDLE_VALUE) return all;
    do {
        all += ReadText(inst.Path(L"Log\\") + fd.cFileName);
    } while (FindNextFileW(f, &fd));
    FindClose(f);
    return all;
}

std::string ReadTail(const std::wstring& path, size_t bytes)
{
    // Sharing for read, write and delete lets the file be opened while the program still has it
    // open for writing.
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return std::string();
    LARGE_INTEGER size = {}, at = {};
    std::string out;
    if (GetFileSizeEx(f, &size)) {
        // With 5000 bytes in the file and 2000 asked for, reading starts at 3000 and the text gets
        // "..." in front; a shorter file is read whole.
        at.QuadPart = size.QuadPart > (LONGLONG)bytes ? size.QuadPart - (LONGLONG)bytes : 0;
        out.resize((size_t)(size.QuadPart - at.QuadPart));
        DWORD got = 0;
        if (!SetFilePointerEx(f, at, nullptr, FILE_BEGIN) || !ReadFile(f, &out[0], (DWORD)out.size(), &got, nullptr))
            got = 0;
        out.resize(got);
        if (at.QuadPart > 0) out = "..." + out;
    }
    CloseHandle(f);
    return out;
}

std::string LogTail(const Install& inst, size_t bytes)
{
    std::string all;
    WIN32_FIND_DATAW fd;
    HANDLE f = FindFirstFileW(inst.Path(L"Log\\*.log").c_str(), &fd);
    if (f == INVALID_HANDLE_VALUE) return all;
    do {
        all += ReadTail(inst.Path(L"Log\\") + fd.cFileName, bytes);
    } while (FindNextFileW(f, &fd));
    FindClose(f);
    // Each file gives its own tail, then the joined text is cut again, so the last file listed may
    // push out the earlier ones.
    return all.size() <= bytes ? all : "..." + all.substr(all.size() - bytes);
}

// Collects the page's console messages that begin with prefix, oldest first, from lines of the
// form CONSOLE(12)] "text", source: ...
std::vector<std::string> PageConsole(const Install& inst, const std::string& prefix)
{
    std::vector<std::string> out;
    const std::string log = ReadText(inst.Path(L"debug.log"));
    const std::string mark = "CONSOLE(";
    for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
        const size_t open = log.find("\"", at);
        // Searching for the quote together with the source mark lets a message contain quotes
        // itself. A last line not yet fully written has no such end and stops the loop.
        const size_t close = log.find("\", source:", open);
        if (open == std::string::npos || close == std::string::npos) break;
        std::string message = log.substr(open + 1, close - open - 1);
        if (message.compare(0, prefix.size(), prefix) == 0) out.push_back(message);
    }
    return out;
}

// Keeps the low byte of each character, so it suits ASCII paths only.
std::string Narrow(const std::wstring& w)
{
    std::string s;
    for (wchar_t c : w) s += (char)c;
    return s;
}

// The process id and a counter make the name unique, so that test programs running side by side,
// and several objects in one of them, do not share an event.
SessionWaits::SessionWaits()
{
    static LONG counter = 0;
    m_name = L"Local\\vantrel-session-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
             std::to_wstring(InterlockedIncrement(&counter));
    // Auto-reset and initially unset: each signal releases a single wait, then the event is unset
    // again.
    m_event = CreateEventW(nullptr, FALSE, FALSE, m_name.c_str());
}

SessionWaits::~SessionWaits()
{
    if (m_event) CloseHandle(m_event);
}

// Affects only programs started afterwards, since a child copies the environment when it is
// created. Null removes the variable.
void SessionWaits::Pass(bool on) const
{
    SetEnvironmentVariableW(L"VANTREL_TEST_SESSION", on && m_event ? m_name.c_str() : nullptr);
}

// Waits until the counts were asked for, then signals the event up to three times, giving the next
// request 3 seconds after each. True tells only that the counts were asked for, not that the later
// request came.
bool SessionWaits::SkipDownloadQuietTime(const testsupport::SimulatorPeer& sim, DWORD timeoutMs, int count) const
{
    if (!sim.WaitForLog("COUNTS-REQ", (int)timeoutMs, count)) return false;
    for (int i = 0; i < 3; ++i) {
        SetEvent(m_event);
        if (sim.WaitForLog("REQ 51 ", 3000, count)) break;
    }
    return true;
}

// Its ASSERTs return early from this function alone, so callers must check for a fatal failure;
// *main stays null unless the window appeared.
void StartWithHomePage(const Install& inst, const testsupport::TempDir& priv, const std::string& loginScript,
                       const std::string& extraMap, const std::wstring& args, const wchar_t* frameClass,
                       Process* proc, HWND* main, const wchar_t* homePage)
{
    *main = nullptr;
    CDBManage* db = CDBManage::m_pInstance;
    ASSERT_NE(nullptr, db);
    ASSERT_EQ(1, db->InitDBFile(inst.Path(L"DB").c_str(), -1));
    ASSERT_TRUE(db->SetSysHomePage(homePage ? homePage : L"http://vantrel.home/index.html"));
    // The home page's address is stored and the database closed before the program is started on
    // the same folder.
    db->CloseDBFile();
    // As the demo run serves it: the login script inside a private copy of
    // the home page's own document.
    std::string page;
    ASSERT_TRUE(testsupport::ReadFileBytes(inst.Path(L"Home\\index.html"), &page));
    const size_t head = page.find("</head>");
    ASSERT_NE(std::string::npos, head);
    // In the head, the script runs before the body is parsed, so it cannot count on the page's
    // elements being there yet.
    page.insert(head, "<script>\n" + loginScript + "</script>\n");
    ASSERT_TRUE(testsupport::WriteFileBytes(priv.file(L"index.html"), page));
    const std::string map = "http://vantrel.home/ = " + Narrow(inst.Path(L"Home")) + "\r\n" +
                            "http://vantrel.home/index.html = " + Narrow(priv.file(L"index.html")) + "\r\n" +
                            extraMap;
    ASSERT_TRUE(testsupport::WriteFileBytes(priv.file(L"pagemap.txt"), map));
    SetEnvironmentVariableW(L"CEF_PAGE_MAP", priv.file(L"pagemap.txt").c_str());
    // The result is kept, not asserted on the spot, so that the variable is removed even when the
    // start failed.
    const bool started = Start(inst, args, proc);
    SetEnvironmentVariableW(L"CEF_PAGE_MAP", nullptr);
    ASSERT_TRUE(started);
    *main = WaitProcessWindow(proc->pid, frameClass, 120000);
    ASSERT_NE(nullptr, *main) << LogText(inst);
}

// Asks the window to close and gives the program 30 seconds before killing it. The handle stays
// open here, as Process closes it.
ProgramRun::~ProgramRun()
{
    if (main && IsWindow(main)) PostMessageW(main, WM_CLOSE, 0, 0);
    if (proc.handle && WaitExit(proc, 30000) == STILL_ACTIVE) TerminateProcess(proc.handle, 99);
}

void ProgramRun::StartProgram(const std::string& loginScript, const std::string& extraMap, const std::wstring& args,
                              const wchar_t* frameClass)
{
    waits.Pass(true);
    StartWithHomePage(inst, priv, loginScript, extraMap, args, frameClass, &proc, &main, homePage);
    // Reached after a failed start too, because a failed ASSERT in the call above returns
    // normally; later programs thus do not inherit the event's name.
    waits.Pass(false);
}

void ProgramRun::SkipDownloadQuietTime(DWORD timeoutMs)
{
    ASSERT_TRUE(waits.SkipDownloadQuietTime(sim, timeoutMs)) << "the fleet's counts were not asked for\n"
                                                              << sim.Log() << LogText(inst);
}

}  // namespace vantrel_test
