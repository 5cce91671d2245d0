// UIB_FILE: the read-only indexed image package. Images are decoded once and
// shared by reference count; used on the UI thread.
#pragma once
#include <windows.h>

#include "PallidorDef.h"

class XBMP;

class PALLIDOR_API UIB_FILE
{
public:
    struct Row
    {
        int id;
        XBMP* image;           // null while not loaded
        int offset;
        int size;
        int reserved;
        short kind;
        short refs;
        short unitW;
        short unitH;
        short transparency;    // low byte mode, high byte expansion flag
    };

    UIB_FILE();
    ~UIB_FILE();
    // Not copyable: a copy would share the handle and the table and free them twice.
    UIB_FILE(const UIB_FILE&) = delete;
    UIB_FILE& operator=(const UIB_FILE&) = delete;

    int Open(const wchar_t* path);
    XBMP* loadImage(int n);
    int freeImage(XBMP* const image);
    void Close();
    int IsOk() const { return m_hFile != INVALID_HANDLE_VALUE; }
    int GetIndexInList(int n) const { return n - 1; }
    int GetLoadedCount() const { return m_nLoaded; }
    int GetCount() const { return m_nCount; }

private:
    bool readAt(long long offset, void* buf, DWORD len);

    HANDLE m_hFile;
    Row* m_pTable;
    int m_nLoaded;
    int m_nCount;
};
