// A private installation of the program in a temporary folder (the program,
// every library beside it, the stand-ins and the resource files), and the
// helpers that start it and find its windows.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <cwchar>
#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace vantrel_test {

// What the program's log says of the video module and of its tree drawn.
const char kVideoCreated[] = "Register - CreateSendGPSPackThread ModuleID(100000002)";
const char kVideoEnded[] = "End Destory ModuleID=100000002";
const char kRowLogged[] = "first vehicle row shown: screen ";
// The simulator's fleet of three departments, vehicle 1's first channel named.
const char kFleetOfThree[] = "--departments 3 --vehicles 8 --video-devices 4 --channel-name 1:1:Front";
// The video tab is the second tab: its close button's centre (the tab strip
// lies under the 32-pixel head, tabs 150 wide one pixel apart from its left
// edge, the cross 14 x 14 at 130, 7 in its tab; a click counts on the cross's
// drawn pixels only), main window client coordinates.
const POINT kVideoTabClose = {288, 46};
// The shell's message box and its OK button.
const SIZE kMessageBox = {360, 160};
const POINT kMessageBoxOk = {208, 136};

class Install
{
public:
    explicit Install(bool withLayout = true);
    // A copy of the program folder the build lays out (the libraries linked,
    // the resource folders copied): the video plug-in with its resources and
    // vendor SDK libraries, as installed.
    struct WholeProgram {};
    explicit Install(WholeProgram);
    const std::wstring& Root() const { return m_root; }   // with the trailing backslash
    std::wstring Path(const std::wstring& name) const { return m_root + name; }
private:
    testsupport::TempDir m_dir;
    std::wstring m_root;
};

struct Process
{
    HANDLE handle = nullptr;
    DWORD pid = 0;
    ~Process();
};

bool Start(const Install& inst, const std::wstring& args, Process* out);
// The exit code, or STILL_ACTIVE when it did not end in time.
DWORD WaitExit(const Process& p, DWORD timeoutMs, const char* file = __builtin_FILE(), int line = __builtin_LINE());
bool WaitFor(const std::function<bool()>& cond, DWORD timeoutMs, const char* file = __builtin_FILE(),
             int line = __builtin_LINE());
// A visible top-level window of the process with that class (and size, when given);
// with hiddenToo also one that is not shown.
HWND FindProcessWindow(DWORD pid, const wchar_t* cls, int width = 0, int height = 0, bool hiddenToo = false);
HWND WaitProcessWindow(DWORD pid, const wchar_t* cls, DWORD timeoutMs, int width = 0, int height = 0,
                       const char* file = __builtin_FILE(), int line = __builtin_LINE());
void Click(HWND window, int x, int y);
// A click as the display delivers it: the pointer moved there, the button
// pressed and released, so it reaches whichever window is on top at the point.
void ClickOnScreen(HWND window, int x, int y);
// The same with two clicks in a row (a double click), and the pointer moved there alone.
void DoubleClickOnScreen(HWND window, int x, int y);
void MovePointer(HWND window, int x, int y);
// The left button pressed there and held, or released there (a drag by hand).
void PressOnScreen(HWND window, int x, int y);
void ReleaseOnScreen(HWND window, int x, int y);
// A click of the right button, as ClickOnScreen.
void RightClickOnScreen(HWND window, int x, int y);
// Keys as the keyboard sends them to the window with the focus: pressed in
// order, released in reverse (a chord such as Alt+F5).
void PressKeys(const std::vector<WORD>& keys);
// Whether the window holds the keyboard focus of its thread's input (the
// input is shared with the threads of its parent windows).
bool HasKeyboardFocus(HWND window);
// Where the main page's parts lie in the main window as it is now: the
// caption buttons keep to its right edge, the status bar to its bottom, and
// the content area fills what lies between the tab strip and the status bar.
enum CaptionButton { CAPTION_CLOSE, CAPTION_MAX, CAPTION_MIN, CAPTION_MENU };   // from the right edge
POINT CaptionButtonAt(HWND main, CaptionButton which);   // its centre, client coordinates
RECT ContentArea(HWND main);                              // "Rect_Content", client coordinates
RECT StatusBar(HWND main);                                // "Rect_Status", client coordinates
// The main window's menu as shown under its menu button (a shown window of
// process pid whose top right corner is the button's bottom right), or none.
HWND MainMenuShown(HWND main, DWORD pid);
bool FileExists(const std::wstring& path);
std::string ReadText(const std::wstring& path);
std::vector<DWORD> ListedIds(const Install& inst);
// Pixels of a screen rectangle (what the display shows there), BGRA top-down.
using Shot = testsupport::Pixels;
Shot Capture(const RECT& screenRect);
// Saved as a BMP under bin\artefacts, for a person to look at.
void SaveArtefact(const Shot& s, const std::wstring& name);

// The program's log lines (Log folder of the installation), for failure messages.
std::string LogText(const Install& inst);
// At most the last bytes of a file, and of each of the program's logs: for a
// failure message that must not wait on a log a flood made huge.
std::string ReadTail(const std::wstring& path, size_t bytes);
std::string LogTail(const Install& inst, size_t bytes);

// The lines the program's pages wrote to the browser's console log (debug.log
// of the installation, written with --log-severity=info) that start with prefix, oldest first.
std::vector<std::string> PageConsole(const Install& inst, const std::string& prefix);

// How many times needle stands in text.
int Occurrences(const std::string& text, const std::string& needle);

// Where the video plug-in's log says its last drawn first vehicle row lies on
// the screen: row x, y, width, height and its expand button.
struct VehicleRow
{
    int x = 0, y = 0, w = 0, h = 0, ex = 0, ey = 0;
};
bool LoggedVehicleRow(const Install& inst, VehicleRow* row);
// Whether the row under that vehicle shows one of its channels, as the tree
// draws it: a level deeper, its icon and text start further in than the
// vehicle's own (a second vehicle there starts where the first does).
bool ChannelRowShown(const VehicleRow& row);
// The vehicle expanded by a click on its expand button: false when no
// channel row shows under it (the click was not acted on).
bool ExpandVehicle(HWND main, const VehicleRow& row);

// ClickOnScreen at a point given in screen coordinates.
void ClickScreen(HWND main, int sx, int sy);
// Both clicks in one input batch: two clicks sent apart on a loaded machine
// may come further apart than the double-click time.
void DoubleClickScreen(HWND main, int sx, int sy);

// The Dahua stand-in's device list and on-line states in the installation:
// the video simulator's four video vehicles, on line. groupTail goes after
// the devices in dgroup.xml, iniTail after the values in sim.ini.
bool WriteDahuaFleet(const Install& inst, const std::string& groupTail = std::string(),
                     const std::string& iniTail = std::string());

// Paths as the page map and the pages' scripts take them (the test folders are ASCII).
std::string Narrow(const std::wstring& w);

// The program's session with short waits, as the in-process tests have them:
// the variable VANTREL_TEST_SESSION, set while the program is started, names
// an event of this object; each time it is set the program's session clock
// moves 8 s ahead.
class SessionWaits
{
public:
    SessionWaits();
    ~SessionWaits();
    SessionWaits(const SessionWaits&) = delete;
    SessionWaits& operator=(const SessionWaits&) = delete;
    // Sets or clears the variable for the programs this process starts.
    void Pass(bool on) const;
    // Once the simulator was asked for the fleet's counts, moves the clock past
    // the quiet time the session waits before it asks for the fleet; again
    // (at most twice) when the fleet was not asked for within 3 s, as when the
    // clock moved before the counts arrived. False when the counts were never asked.
    // count: the how-manieth asking of the counts in the simulator's log (a login again to the same one).
    bool SkipDownloadQuietTime(const testsupport::SimulatorPeer& sim, DWORD timeoutMs, int count = 1) const;
private:
    std::wstring m_name;
    HANDLE m_event = nullptr;
};

// Starts the program with its home page (the installation's setting) served
// from the installation's Home folder, its index.html from a copy in the
// private folder with loginScript inside it (as the demo run serves it), and
// extraMap lines added to the page map; waits for the main window
// (frameClass). Asserts each step.
// The home page's address is homePage, http://vantrel.home/index.html unless given.
void StartWithHomePage(const Install& inst, const testsupport::TempDir& priv, const std::string& loginScript,
                       const std::string& extraMap, const std::wstring& args, const wchar_t* frameClass,
                       Process* proc, HWND* main, const wchar_t* homePage = nullptr);

// One run of a simulator and the program, its home page logging in with the
// session's short waits (SessionWaits). The program is asked to close when the
// run goes, and ended after 30 s.
struct ProgramRun
{
    ProgramRun() = default;
    explicit ProgramRun(Install::WholeProgram whole) : inst(whole) {}
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // StartWithHomePage with the short waits passed to the program.
    void StartProgram(const std::string& loginScript, const std::string& extraMap, const std::wstring& args,
                      const wchar_t* frameClass);
    // After a start whose page logs in: the session asks for the fleet without
    // the real quiet time. Asserts.
    void SkipDownloadQuietTime(DWORD timeoutMs);
    bool Ended() const { return !proc.handle || WaitExit(proc, 0) != STILL_ACTIVE; }

    const wchar_t* homePage = nullptr;   // the program's home page address, when not the usual one
    Install inst;
    testsupport::SimulatorPeer sim;
    testsupport::TempDir priv;
    SessionWaits waits;
    Process proc;
    HWND main = nullptr;
};

// The browser stand-in's windows of the web tabs under a window: for
// EnumChildWindows(parent, BrowserWindows::Proc, (LPARAM)&found).
struct BrowserWindows
{
    std::vector<HWND> windows;
    static BOOL CALLBACK Proc(HWND h, LPARAM lp)
    {
        wchar_t cls[64] = {0};
        GetClassNameW(h, cls, 64);
        if (wcscmp(cls, L"CefBrowserWindow") == 0) reinterpret_cast<BrowserWindows*>(lp)->windows.push_back(h);
        return TRUE;
    }
};

// The one web tab's page shown under the main window (the home page, no
// other tab open), or null.
inline HWND ShownPage(HWND main)
{
    BrowserWindows browsers;
    EnumChildWindows(main, BrowserWindows::Proc, reinterpret_cast<LPARAM>(&browsers));
    return browsers.windows.size() == 1 && IsWindowVisible(browsers.windows[0]) ? browsers.windows[0] : nullptr;
}

}  // namespace vantrel_test
