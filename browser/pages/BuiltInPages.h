// The embedded browser's built-in pages and their native halves. Browser
// side, message delegates of the client handler: the binding echo, the host
// window's placement and the file dialogs. Render side, delegates of the
// application object: the DOM access page and the V8 timing functions every
// frame gets.
#pragma once
#include <windows.h>

#include <string>

#include "host/ClientHandler.h"
#include "renderer/ClientApp.h"
#include "PageHost.h"

namespace binding_page {
const char kMessageName[] = "binding_test";
void CreateProcessMessageDelegates(ClientHandler::ProcessMessageDelegateSet& delegates);
}  // namespace binding_page

namespace window_page {
const char kPosition[] = "WindowTest.Position";
const char kMinimize[] = "WindowTest.Minimize";
const char kMaximize[] = "WindowTest.Maximize";
const char kRestore[] = "WindowTest.Restore";
void CreateProcessMessageDelegates(ClientHandler::ProcessMessageDelegateSet& delegates);
// x and y are relative to the work area; the result is in screen coordinates,
// at least 100 x 100, no larger than the area and inside it where it fits.
void FitRectToWorkArea(const RECT& area, int* x, int* y, int* width, int* height);
void PlaceTopLevelWindow(HWND window, int x, int y, int width, int height);
void ToggleMinimized(HWND window);
void ToggleMaximized(HWND window);
}  // namespace window_page

namespace dialog_page {
const char kFileOpen[] = "DialogTest.FileOpen";
const char kFileOpenMultiple[] = "DialogTest.FileOpenMultiple";
const char kFileSave[] = "DialogTest.FileSave";
// Only pages under this address may open the dialogs.
std::string PageUrl();
void CreateProcessMessageDelegates(ClientHandler::ProcessMessageDelegateSet& delegates);
}  // namespace dialog_page

namespace dom_page {
const char kMessageName[] = "DOMTest.Message";
// The page whose finished load starts the test.
std::string PageUrl();
void CreateRenderDelegates(ClientApp::RenderDelegateSet& delegates);
void SendDomMessage(CefRefPtr<CefBrowser> browser);
}  // namespace dom_page

namespace performance_page {
const int kDefaultIterations = 100000;
void CreateRenderDelegates(ClientApp::RenderDelegateSet& delegates);
}  // namespace performance_page
