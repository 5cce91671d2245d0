// Program folders beside the executable, product names from the user's
// language file, and the console user's language. All state is static; any
// instance (typically a local one) serves.
#pragma once
#include <windows.h>

#include <string>

#include "ElvarinDef.h"
#include "MuiImpl.h"

class ELVARIN_API ProductUtility
{
public:
    enum PathType {
        PATH_ROOT = 0,
        PATH_HELP = 1,
        PATH_LAYOUT = 2,
        PATH_MUILANG = 3,
        PATH_LAYOUT_IMAGES = 4,
        PATH_LOG = 5,
        PATH_CONFIG = 6,
    };
    enum NameType {
        NAME_FULL = 0,
        NAME_SHORT = 1,
        NAME_ABBR = 2,
        NAME_UNKNOWN_ERROR = 3,
    };

    std::wstring GetPath(PathType type);
    std::wstring GetPath(PathType type, const std::wstring& name);
    // Reads through the cache; reload reads the language file again. An
    // unknown type throws ExceptionUtility("Unknown exception").
    std::wstring GetName(NameType type, bool reload);
    std::wstring GetUserDefaultLang();
    void GetUserDefaultLang(std::wstring name, std::wstring& out);
    int GetMultiType();
    bool OpenHelp(std::wstring topic);
    std::wstring GetVersion();
    ProductUtility& operator=(const ProductUtility& other);

    static void Initial();
    static void InitLock();
    static void UninitLock();

    // Name caches, one per NameType; guarded by s_csLock.
    static wchar_t s_szFullName[MAX_PATH];
    static wchar_t s_szShortName[MAX_PATH];
    static wchar_t s_szAbbrName[MAX_PATH];
    static wchar_t s_szExceptionMessage[MAX_PATH];
    static CMuiImpl s_mui;               // guarded by s_csLock; emptied after each read
    static CRITICAL_SECTION s_csLock;    // set up when the DLL is attached
};
