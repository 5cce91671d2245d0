// The device and channel interfaces every camera-vendor driver derives from.
// Devices are created, looked up, logged in and destroyed only by
// CDeviceManager; channels only through the device operations below.
#pragma once
#include <windows.h>

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "QuillonDef.h"
#include "ScopedCS.h"
#include "VideoRecord.h"

struct OverlayStatus;
class CBaseVideoChannel;

// Lowest and highest channel number a device can have.
const int VIDEO_CHANNEL_MIN = 1;
const int VIDEO_CHANNEL_MAX = 500;

class QUILLON_API CBaseVideoDevice
{
public:
    CBaseVideoDevice();
    virtual ~CBaseVideoDevice();   // channels must have been released by Logout
    CBaseVideoDevice(const CBaseVideoDevice&) = delete;
    CBaseVideoDevice& operator=(const CBaseVideoDevice&) = delete;

    virtual bool Reserved1() { return true; }
    virtual bool Reserved2() { return true; }
    virtual bool Login() { return true; }
    virtual bool Logout() { return true; }
    virtual std::list<std::string> GetDeviceInfo() { return m_lstInfo; }
    virtual bool IsOnline() { return false; }
    virtual int GetLoginHandle() { return -1; }

    CBaseVideoChannel* GetOrCreateChannel(int channelNo);
    CBaseVideoChannel* FindChannel(int channelNo);
    // Stops and deletes every channel. A channel a thread is using
    // (ChannelUse) is waited for first, for a bounded time; one still in use
    // after it, or one the platform may still call back (a close it refused),
    // stays, and so does the device. True when none is left.
    bool ReleaseAllChannels();
    bool HasChannels();

    void SetServerAddress(const std::string& s) { m_strServerIP = s; }
    std::string GetServerAddress() const { return m_strServerIP; }
    void SetUser(const std::string& s) { m_strUser = s; }
    std::string GetUser() const { return m_strUser; }
    void SetDeviceCode(const std::string& s) { m_strDeviceCode = s; }
    std::string GetDeviceCode() const { return m_strDeviceCode; }
    void SetPassword(const std::string& s) { m_strPassword = s; }
    std::string GetPassword() const { return m_strPassword; }
    void SetPlate(const std::string& s) { m_strPlate = s; }
    std::string GetPlate() const { return m_strPlate; }

    int m_nServerKind;                          // vehicle-client kind only: 1 second, 2 first server
    std::vector<CBaseVideoChannel*> m_vecChannels;   // owned; guarded by m_pChannelLock
    std::list<std::string> m_lstInfo;
    int m_nLoginHandle;
    int m_nPort2;
    std::string m_strPlate;
    std::string m_strServerIP;
    int m_nPort;
    std::string m_strUser;
    std::string m_strPassword;
    std::string m_strDeviceCode;
    CRITICAL_SECTION* m_pChannelLock;
};

class QUILLON_API CBaseVideoChannel
{
public:
    CBaseVideoChannel();
    virtual ~CBaseVideoChannel();
    CBaseVideoChannel(const CBaseVideoChannel&) = delete;
    CBaseVideoChannel& operator=(const CBaseVideoChannel&) = delete;

    virtual bool StartRealPlay() { return true; }
    virtual bool StopRealPlay() { return true; }
    virtual bool QueryRecordFiles(int64_t tBegin, int64_t tEnd) { return true; }
    virtual bool DownloadByFile(std::string fileName, int fileSize) { return true; }
    virtual bool DownloadByTime(int64_t tBegin, int64_t tEnd) { return true; }
    virtual bool StopDownload() { return true; }
    virtual bool StartLocalRecord() { return true; }
    virtual bool StopLocalRecord() { return true; }
    virtual bool PlayLocalFile(std::string path) { return true; }
    virtual bool StopLocalFile() { return true; }
    virtual bool PlayBackByTime(int64_t tBegin, int64_t tEnd) { return true; }
    virtual bool PlayBackByFile(std::string fileName, int fileSize) { return true; }
    virtual bool StopPlayBack() { return true; }
    virtual bool SetPlayPos(float pos) { return true; }
    virtual bool GetPlayPos(float* pos) { return true; }
    virtual bool Reserved16() { return true; }
    virtual bool CapturePicture(int format, int source, std::string* path) { return true; }
    virtual bool SetStreamType(int type) { return false; }
    virtual int GetStreamType() { return m_nStreamType; }
    virtual bool SetSoundOff(int off) { m_nSoundOff = off; return true; }
    virtual int IsSoundOff() { return m_nSoundOff; }
    virtual bool SetPlaySpeed(int level) { return true; }
    virtual bool PlaySlow(int level) { return true; }
    virtual bool Pause() { return true; }
    virtual bool Resume() { return true; }
    virtual bool OpenSound() { return false; }
    virtual bool CloseSound() { return false; }
    virtual bool StartTalk() { return false; }
    virtual bool StopTalk() { return false; }
    virtual bool SetOsdText(std::string text) { return true; }
    virtual bool ClearOsd() { return true; }
    virtual int GetFileTotalTime() { return 0; }
    virtual bool BindCamera(int channelNo) { return false; }
    // Whether the platform may still call this channel back: a stream,
    // search, download, playback or talk it was given the channel for and
    // has not ended (a close it refused, an answer still due). Such a channel
    // is never deleted.
    virtual bool MayCallBack() { return false; }

    // The record of m_vecRecords whose szFileName is name, or null.
    tagRecordFileInfo* FindRecordByName(const std::string& name);
    // Deletes every record and empties the list.
    void ClearRecords();
    // A new record of this channel (owned by the caller): initialised, with
    // the vehicle's plate, the device code and the channel number.
    tagRecordFileInfo* NewRecord() const;
    // A copy of the records taken under the record lock: what the plug-in's
    // lists read every second while SDK threads update states and progress.
    std::vector<tagRecordFileInfo> CopyRecords();
    // Under the record lock: the first record of the range [begin, end] not
    // played yet (the range rules of a playback by time), its name, size and
    // the fraction to seek to; false when there is none.
    bool NextRecordInRange(int64_t begin, int64_t end, std::string* name, int* size, double* fraction);
    // Under the record lock: marks the record of that name played.
    void MarkRecordPlayed(const std::string& name);
    // Before a playback starts: false without a play window; otherwise
    // the record or local file the window shows stops.
    bool FreePlayWindow();

    CBaseVideoDevice* m_pDevice;     // not owned
    HWND m_hPlayWnd;
    HWND m_hRealWnd;
    int m_nChannel;
    std::wstring m_strDownloadPath;
    std::wstring m_strRecordFile;
    // Owned. Replaced by the query thread (or the standard-client search
    // callback) and updated by the drivers' download/playback callbacks: in
    // every driver under m_pLock, the channel's record lock.
    std::vector<tagRecordFileInfo*> m_vecRecords;
    unsigned char m_bRealPlaying;
    unsigned char m_bRecording;      // also written by the stream callbacks (SDK thread)
    unsigned char m_bPlayingBack;
    unsigned char m_bDownloading;    // also written by the download callbacks (SDK thread)
    unsigned char m_bPlayingLocal;
    unsigned char m_bTalking;
    unsigned char m_bSoundOn;
    OverlayStatus* m_pOsdStatus;     // not owned; the overlay cache keeps records for the module's life
    std::string m_strDownloadFile;
    std::string m_strPlayFile;
    int m_nStreamType;
    int m_nSoundOff;
    CRITICAL_SECTION* m_pLock;       // the record lock (m_vecRecords and its records), also
                                     // the drivers' own per-channel state
    // Threads inside calls on the channel through a ChannelUse: the channel is
    // not deleted while any is.
    volatile LONG m_nUsers;
};

// A channel held by a thread other than the user-interface thread (a pane's
// worker) for the calls it makes on it: the channel's release waits until
// this lets go. Taken only through CDeviceManager::UseChannel, where the
// device cannot go meanwhile; let go before anything that may wait for the
// user-interface thread.
class QUILLON_API ChannelUse
{
public:
    ChannelUse() : m_ch(nullptr) {}
    explicit ChannelUse(CBaseVideoChannel* counted) : m_ch(counted) {}
    ~ChannelUse() { Release(); }
    ChannelUse(ChannelUse&& other) : m_ch(other.m_ch) { other.m_ch = nullptr; }
    ChannelUse& operator=(ChannelUse&& other);
    ChannelUse(const ChannelUse&) = delete;
    ChannelUse& operator=(const ChannelUse&) = delete;

    CBaseVideoChannel* get() const { return m_ch; }
    CBaseVideoChannel* operator->() const { return m_ch; }
    explicit operator bool() const { return m_ch != nullptr; }
    void Release();

private:
    CBaseVideoChannel* m_ch;
};

// Holds a channel's record lock for a scope (Release() gives it up early).
class RecordGuard : public CScopedCS<CRITICAL_SECTION>
{
public:
    explicit RecordGuard(CBaseVideoChannel* ch) : CScopedCS<CRITICAL_SECTION>(ch->m_pLock) {}
};

// The local file that three drivers write a live stream into.
class QUILLON_API LocalRecordFile
{
public:
    LocalRecordFile() : hFile(INVALID_HANDLE_VALUE), bOpen(0) {}
    ~LocalRecordFile() { Close(); }
    LocalRecordFile(const LocalRecordFile&) = delete;
    LocalRecordFile& operator=(const LocalRecordFile&) = delete;

    int Open(const std::wstring& name);
    void Write(const void* data, unsigned int length);
    void Close();

    HANDLE hFile;
    int bOpen;
    std::wstring strName;
};

// Converts a 64-bit time to local calendar time; false when it cannot.
QUILLON_API bool TimeToLocalSystemTime(int64_t t, SYSTEMTIME* st);
// Copies at most size-1 bytes and terminates.
void CopyText(char* dst, size_t size, const std::string& src);
// A critical section of its own on the heap (the devices and channels hold
// theirs by pointer), and its end.
CRITICAL_SECTION* NewLock();
void DeleteLock(CRITICAL_SECTION* cs);
