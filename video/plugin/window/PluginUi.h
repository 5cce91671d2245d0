// Small pieces the plug-in's windows share: control look-up by name, the
// module's GDI+ session, where the panes' pictures lie, a picture painted once
// into a cached bitmap, the context menu's place at the cursor and the owner
// of a pane's message boxes.
// UI thread, except the GDI+ token.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

class CHMICtrlBase;
class CUITp_CommonMenu;
class XWnd;

// True when ctrl is the control of that name.
bool IsCtrl(CHMICtrlBase* ctrl, const wchar_t* name);

// True when the cursor lies over the window (the small popups close once it
// has left them).
bool CursorInside(HWND hwnd);

// GDI+ is started once for the module and left running: starting and shutting
// it down with every window costs seconds each time. 0 when it cannot start.
ULONG_PTR ModuleGdiplusToken();

// The full path of one of the panes' and sliders' pictures (a file name in
// Layout\Images\Quillon\VideoBack\ beside the program).
std::wstring VideoBackImage(const wchar_t* name);

// Copies the picture in *cache to dc over client; the picture is painted
// again first (paint draws into a memory DC) when rebuild is set or there is none.
void BlitCachedPicture(HDC dc, const RECT& client, HBITMAP* cache, bool rebuild,
                       const std::function<void(HDC mem, const RECT& client)>& paint);

// The menu's top-left at the cursor, moved left and up where its width or
// rows of 22 pixels would leave the work area.
void PlaceMenuAtCursor(CUITp_CommonMenu& menu, int rows, int width = 90);

// In a child page's creation (its XWND_EVENT_CREATE): the page made with a
// rectangle takes that size before what it holds is made, which is then laid
// out once, in its final size; a page made at its layout's size and sized
// afterwards lays out its panels, tree and grid twice. Nothing for a window
// of its own or a page made without a rectangle.
void SizePageToCreateRect(XWnd& wnd);

// A pane's message boxes stand over its container's parent, else the container.
XWnd* BoxOwnerOf(XWnd* container);

// Shows a message box over owner and passes its answer to then. Inside a
// panel-bus delivery the box waits until the delivery has returned (its modal
// loop would run with the bus held while a pane worker holding its vehicle's
// lock waits for the bus, and a repaint waits for that lock): it is posted to
// the UI thread and dropped when *alive is false by then. A null caption is
// the hint caption.
void ShowBoxAfterDelivery(XWnd* owner, const std::wstring& text, const wchar_t* caption, int buttonMode,
                          std::shared_ptr<bool> alive, std::function<void(int)> then = nullptr);
