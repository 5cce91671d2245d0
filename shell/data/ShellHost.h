// What the session and the page requests need of the main window. The main
// window implements it; tests give a recording one. Calls arrive on the
// server link's threads (notices, GPS packs, status refreshes) and on the
// user-interface thread (page requests).
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <functional>

class CBaseBusInfo;
struct SessionHolder;

class IShellHost
{
public:
    // Pushes a JSON text to the home page; false when there is none.
    virtual bool SendToHomePage(const char* text) = 0;
    virtual void UpdateStatusLabels() = 0;
    virtual void ShowVehicleCountLabel() = 0;
    // Hands a vehicle and its moved flag to every module registered for GPS packs.
    virtual void DispatchGpsToModules(CBaseBusInfo* vehicle, int moved) = 0;
    // Opens the module of that RID in a tab (URL for web modules, may be empty).
    virtual void OpenModule(unsigned __int64 rid, const wchar_t* url, int registerFlag, int fixedFlag) = 0;
    // Closes every module and its tab except the home page.
    virtual void CloseAllItemsExceptHome() = 0;
    // Called before a session is deleted, after its network threads ended:
    // nothing queued for modules may still point at its vehicles, and
    // nothing may say their channel names are loaded.
    virtual void ReleaseSessionEntries() {}
    // Around the end of a session whose tabs stay (a new login): the DLL
    // modules, which hold the session and its vehicles, end before it; the
    // one shown starts again once the new session is in the holder.
    virtual void CloseDllModules() {}
    virtual void ReopenShownDllModule() {}
    // A change of session (a login's or a logout's work), or a page's
    // opening of a module. It ends or makes modules, so it runs where no
    // module's code is on the stack, one at a time in the order they came:
    // the main window runs it later from its own loop, never inside the
    // page's call that asked (which is answered at once), with the holder as
    // it is then; the page hears the outcome through its notices.
    virtual void RunSessionSwitch(const std::function<void(SessionHolder&)>& step, SessionHolder& holder)
    {
        step(holder);
    }
    // A session's end waits for a thread of its own (its link closing, its
    // tree thread) for at most ms: the main window stays answered meanwhile.
    // True when it ended.
    virtual bool WaitForSessionThread(HANDLE thread, DWORD ms)
    {
        return WaitForSingleObject(thread, ms) == WAIT_OBJECT_0;
    }

protected:
    ~IShellHost() {}
};
