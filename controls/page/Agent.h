// CAgent: the owner of one layout's pages and the services they share: the
// layout reader, the image and font caches, the language table and fonts,
// and the lock around the pages' shared back buffer. UI thread, except the
// caches, whose maps take their own locks.
#pragma once
#include <windows.h>

#include <string>

#include "page/CtrlBase.h"
#include "PallidorDef.h"
#include "TempList.h"

class CFrame;
class CParserBase;
class CMuiImpl;

// Transition codes of an action (Action_Info::animation), as the layout files
// store them. "Push": the new picture slides in and pushes the old one out;
// "reveal": the new one is uncovered in place while the old one slides away;
// "cover": the new one slides in over the old one.
enum AnimationCode : int
{
    ANIMATION_NONE = 101,
    ANIMATION_PUSH_FROM_LEFT = 102,
    ANIMATION_PUSH_FROM_RIGHT = 103,
    ANIMATION_PUSH_FROM_TOP = 104,
    ANIMATION_PUSH_FROM_BOTTOM = 105,
    ANIMATION_REVEAL_FROM_LEFT = 106,
    ANIMATION_REVEAL_FROM_RIGHT = 107,
    ANIMATION_REVEAL_FROM_TOP = 108,
    ANIMATION_REVEAL_FROM_BOTTOM = 109,
    ANIMATION_COVER_FROM_LEFT = 110,
    ANIMATION_COVER_FROM_RIGHT = 111,
    ANIMATION_COVER_FROM_TOP = 112,
    ANIMATION_COVER_FROM_BOTTOM = 113,
    ANIMATION_OPEN_FROM_CENTRE = 118,   // showing a control
    ANIMATION_CLOSE_FROM_EDGES = 119,   // hiding a control
};

class PALLIDOR_API CLibImage
{
public:
    CLibImage();
    virtual ~CLibImage();
    CLibImage(const CLibImage&) = delete;
    CLibImage& operator=(const CLibImage&) = delete;

    XBMP* GetBmp(const wchar_t* name);
    XBMP* NewBmp(const wchar_t* name);
    int RemoveBmp(XBMP* image);
    int RemoveBmp(const wchar_t* name);
    // Gives back an image only when it is this cache's own object: never reads
    // an image the cache does not hold (it may be the caller's, or gone).
    int RemoveCachedBmp(XBMP* image);
    int GetSize() { return m_map.Size(); }
    void Acquire() { m_map.AcquireCS(); }
    void Release() { m_map.ReleaseCS(); }
    void SetPackagePath(const wchar_t* path);
    const wchar_t* GetPackagePath() const { return m_szPackage; }
    static std::wstring FoldKey(const wchar_t* name);
    // Only while Acquire is held.
    std::map<std::wstring, XBMP*>& Entries() { return m_map.Map(); }

private:
    wchar_t m_szPackage[256];         // empty when images are files
    CGuardedNameMap<XBMP> m_map;      // images are CComXBmp, deleted at count 0
};

class PALLIDOR_API CLibFont
{
public:
    CLibFont();
    virtual ~CLibFont();
    CLibFont(const CLibFont&) = delete;
    CLibFont& operator=(const CLibFont&) = delete;

    XFONT* GetFont(LOGFONTW lf);
    XFONT* NewFont(LOGFONTW lf);
    int RemoveFont(XFONT* font);
    // The same rule for fonts.
    int RemoveCachedFont(XFONT* font);
    std::wstring GetMapKey(LOGFONTW lf);
    int GetSize() { return m_map.Size(); }
    void Acquire() { m_map.AcquireCS(); }
    void Release() { m_map.ReleaseCS(); }

private:
    CGuardedNameMap<XFONT> m_map;     // fonts are CComXFont, deleted at count 0
};

class PALLIDOR_API CAgent
{
public:
    CAgent();
    virtual ~CAgent();
    virtual void OnCurPageChged();
    CAgent(const CAgent&) = delete;
    CAgent& operator=(const CAgent&) = delete;

    CFrame* GetFrameByName(const wchar_t* name);
    CFrame* GetFrameByIndex(int index);
    void MoveFrameList(CHMICtrlBase* page, CHMICtrlBase* after);
    void GetFullPath(const wchar_t* path, wchar_t* out);
    void GetExactPath(wchar_t* path);
    const wchar_t* GetLangStrByKey(const wchar_t* key);
    void SetText(CHMICtrlBase* ctrl, const wchar_t* key);
    void ResetLang();
    void ResetFont();
    bool ResetLangFile(const wchar_t* path);
    DWORD GetLanguageFontCount() const { return (DWORD)m_nLangFontCount; }
    int GetLanguageFont(int index, LOGFONTW* out);
    void SetLanguageFonts(LOGFONTW* const fonts, int count);
    void AppendLanguageFont(LOGFONTW font);
    int OnHMIEvent(CFrame* page, CHMICtrlBase* ctrl, _CTRL_EVENT event, UINT wParam, LONG lParam);
    void TriggerAction(CFrame* page, Action_Info* action);
    void TriggerAnimation(HDC hdc, RECT* rect, HBITMAP image, RECT* source, int code);

    // What the frame manager sets and the pages read.
    CParserBase* GetParser() const { return m_pParser; }
    void SetParser(CParserBase* parser) { m_pParser = parser; }
    CLibImage& GetLibImage() { return m_libImage; }
    CLibFont& GetLibFont() { return m_libFont; }
    CTempList<CFrame>& GetFrameList() { return m_listFrame; }
    CFrame* GetCurFrame() const { return m_pCurFrame; }
    void SetCurFrame(CFrame* frame) { m_pCurFrame = frame; }
    void SetPackageFlag(int flag) { m_bPackage = flag; }
    void SetLayoutFolder(const wchar_t* folder) { m_strLayoutFolder = folder ? folder : L""; }
    CMuiImpl* GetMui() const { return m_pMui; }
    // Guards the pages' shared back buffer.
    void Lock() { EnterCriticalSection(&m_cs); }
    void Unlock() { LeaveCriticalSection(&m_cs); }

protected:
    CParserBase* m_pParser;           // set by the frame manager
    CLibImage m_libImage;
    CLibFont m_libFont;
    CTempList<CFrame> m_listFrame;    // owning
    CFrame* m_pCurFrame;
    HMODULE m_hAnimation;             // not bound: transitions are drawn here
    FARPROC m_pfnAnimation;
    FARPROC m_pfnSetAniTimer;
    int m_bPackage;
    int m_bLangFonts;
    CRITICAL_SECTION m_cs;
    std::wstring m_strLayoutFolder;   // ends with a backslash
    LOGFONTW* m_pLangFonts;           // owned
    int m_nLangFontCount;
    CMuiImpl* m_pMui;                 // owned
};
