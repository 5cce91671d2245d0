// The record file Binaryfile and the .bin image package XBMPFile built on it.
// Used on the UI thread; each object owns its stream.
#pragma once
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

#include "image/PackageFormat.h"
#include "PallidorDef.h"
#include "image/XBmpInfo.h"

enum Result
{
    RESULT_OK = 0,
    RESULT_NO_HEAD2 = 1,
    RESULT_HEAD_RANGE = 2,
    RESULT_OPEN_FAILED = 3,
    RESULT_SEEK_FAILED = 4,
    RESULT_READ_FAILED = 5,
    RESULT_WRITE_FAILED = 6,
    RESULT_NOT_OPEN = 7,
    RESULT_ALREADY_OPEN = 8,
    RESULT_BAD_HEAD = 9,
    RESULT_HEAD_NOT_READ = 10,
    RESULT_BAD_CURRENT = 11,
    RESULT_EMPTY = 12,
    RESULT_NO_MORE = 13,
    RESULT_FULL = 14,
};

class PALLIDOR_API Binaryfile
{
public:
    Binaryfile(const wchar_t* path, long headLen, long head2Len);
    virtual ~Binaryfile();
    // Copies the settings; the copy starts closed (two objects never share a stream).
    Binaryfile(const Binaryfile& other);
    Binaryfile& operator=(const Binaryfile& other);

    void setFilename(const wchar_t* path);
    static bool Exist(const wchar_t* path);
    int exist();
    void remove();
    bool isOpen() const { return m_pFile != nullptr; }
    void close();
    Result openForRead();
    Result openForWrite();
    Result openForCreate();
    Result readHead(void* buf);
    Result writeHead(const void* head, long offset, long len);
    Result readHead2(void* buf, long offset);
    Result writeHead2(const void* buf, long offset);
    Result readBody(void* buf, long offset, long len);
    Result writeBody(const void* buf, long offset, long len);
    long long fileSize();        // -1 when not open
    const std::wstring& filename() const { return m_strFile; }
    int openMode() const { return m_nMode; }

protected:
    Result open(const wchar_t* mode, int modeCode);

    int m_bHead;
    long m_nHeadLen;
    long m_nHead2Len;
    int m_nMode;               // -1 closed, 0 "rb", 1 "rb+", 2 "wb+"
    std::wstring m_strFile;    // any length (not cut at 127 characters)
    FILE* m_pFile;
};

class PALLIDOR_API XBMPFile : public Binaryfile
{
public:
    struct Head
    {
        short capacity;
        short next;
        short first;
    };

    explicit XBMPFile(const wchar_t* path);
    XBMPFile(const XBMPFile& other);
    XBMPFile& operator=(const XBMPFile& other);

    Result openForCreate();
    int get_image_count();
    bool add_image(const wchar_t* path);
    bool update_image(const wchar_t* oldPath, const wchar_t* newPath);
    bool remove_image(const wchar_t* path);
    bool get_image(int n, XBMP_INFO* info);
    bool get_image(const wchar_t* path, XBMP_INFO* info);
    const wchar_t* get_image_path(int n);
    Result readFirst(XBMP_INFO* info);
    Result readNext(XBMP_INFO* info);
    Result readPrev(XBMP_INFO* info);
    Result readLast(XBMP_INFO* info);
    int isFull();
    short getCurrentBodyno() const { return m_nCurrent; }
    void setCurrentBodyno(short n) { m_nCurrent = n; }
    const wchar_t* getLastError() const { return m_szError; }

    // Second heads read since start-up (lookups cost a quadratic number of them).
    static long s_head2Reads;

private:
    // The package's entry index (built once, reused while the file is unchanged).
    std::shared_ptr<const void> index();
    Result readHead();
    Result writeHead();
    Result getHead(Head* out, int create);
    long get_head2_offset(int n);
    long get_offset(int n);
    Result readHead2(XbmpHead2* out, int n);
    int get_image_size(int n);
    static int get_image_type(const wchar_t* path);
    int get_image_type(int n);
    int get_image_pos(const wchar_t* path);
    bool is_image_exist(const wchar_t* path);
    static long get_file_size(const wchar_t* path);
    Result add(const void* data, long size, const wchar_t* path);
    Result readCurrent(XBMP_INFO* info);
    Result writeCurrent(const void* data, long size);
    Result ensureRead();
    bool copyEntry(XBMPFile& target, int n);
    bool decodeBody(unsigned char* body, long size, int kind, XBMP_INFO* info);

    short m_nCurrent;
    Head m_head;
    wchar_t m_szError[256];
    wchar_t m_szPath[kXbmpPathChars];   // get_image_path's answer
};
