// CUI_List: the local media list of the left panel in local replay mode.
// One row per recording or download in the video folder whose name splits
// into the media name fields; plays and stops a file through the panel bus,
// deletes files and shows them in the file explorer.
#pragma once
#include <windows.h>

#include <string>

#include "panelbus/PanelBus.h"
#include "replay/PlaybackLists.h"
#include "QuillonDef.h"
#include "window/UITp_CommonMenu.h"
#include "XWnd.h"

class CHMIListCtrl;

enum
{
    LIST_CMD_OPEN_FOLDER = 41,
    LIST_CMD_DELETE_FILE = 42,
};

// Empties map and fills it with the .mp4 and .hikvision files of folder
// whose lower-case name holds key (as typed). Both texts are taken in the
// system code page; a folder that cannot be searched leaves the map empty.
QUILLON_API void ScanLocalMedia(LocalMediaMap& map, const std::wstring& folder, const std::wstring& key);

// The file an entry names, when it lies directly in videoFolder: the entry's
// own folder must be that folder and its name a plain file name. False (out
// untouched) otherwise, so nothing outside the folder is ever deleted.
QUILLON_API bool ResolveLocalMediaFile(const LocalMediaEntry& entry, const std::wstring& videoFolder,
                                       std::wstring* out);

// Whether a media file may be played: its name does not join one vendor's
// prefix to another vendor's device code (no driver could play it).
QUILLON_API bool IsPlayableMediaName(const std::string& name);

// How the list asks the shell to open the explorer (ShellExecuteW's form).
typedef HINSTANCE(WINAPI* ShellOpenProc)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);

class QUILLON_API CUI_List : public XWnd, public CUI_Base_UseMsg
{
public:
    CUI_List();
    ~CUI_List() override;
    LRESULT OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT wParam, LONG lParam) override;

    void Refill(const wchar_t* key);
    // Row -1: the selected row. 1 when a file was asked to play, else 0.
    int PlayRow(int row);
    // 0xB011's wparam: 34 the current row again, 38 the previous, 39 the next.
    void Navigate(int code);
    int ShowSelectedFile();
    void DeleteSelectedFile();
    void RunMenuCommand(int command);

    // The receiver named as sender of the list's panel messages (the tree's).
    void SetBusSender(CUI_Base_UseMsg* sender) { m_pSender = sender; }
    void SetShellOpen(ShellOpenProc proc) { m_pfnShellOpen = proc; }

    int GetCurrentRow() const { return m_nCurRow; }
    CHMIListCtrl* GetListCtrl() const { return m_pList; }
    int GetRowCount();
    std::wstring GetRowText(int row);
    LocalMediaEntry* GetRowEntry(int row);
    void SelectRow(int row);
    std::wstring GetSearchKey();
    // Shows or hides the list with its search field.
    void ShowList(int show);

private:
    int OnListCreate(UINT wParam, LONG lParam);
    void OnListDestroy();
    void OpenMenu();
    void Broadcast(int code, LocalMediaEntry* entry);
    LocalMediaEntry* SelectedEntry();

    CHMIListCtrl* m_pList;
    CHMICtrlBase* m_pSearch;
    int m_nCurRow;
    CUITp_CommonMenu m_menu;
    int m_nMenuItems;
    CUI_Base_UseMsg* m_pSender;   // not owned
    ShellOpenProc m_pfnShellOpen;
};
