// The channel of the Dahua driver (DHVideoDP.h): live view, the platform's
// records, playback, snapshots, sound and talk.
#pragma once
#include <cstdio>
#include <map>

#include "BaseVideoDevice.h"

struct DHRecordEntry;

class QUILLON_API CDHVideoDPChannel : public CBaseVideoChannel
{
public:
    CDHVideoDPChannel();
    ~CDHVideoDPChannel() override;

    bool StartRealPlay() override;
    bool StopRealPlay() override;
    bool QueryRecordFiles(int64_t tBegin, int64_t tEnd) override;
    bool DownloadByFile(std::string fileName, int fileSize) override;
    bool DownloadByTime(int64_t tBegin, int64_t tEnd) override;
    // Stops the download of the record named m_strDownloadFile (the last one
    // started, or the one a caller names there); without it, the oldest.
    bool StopDownload() override;
    bool StopDownloadOf(const std::string& fileName);
    bool StartLocalRecord() override;
    bool StopLocalRecord() override;
    bool PlayLocalFile(std::string path) override;
    bool StopLocalFile() override;
    bool PlayBackByTime(int64_t tBegin, int64_t tEnd) override;
    bool PlayBackByFile(std::string fileName, int fileSize) override;
    bool StopPlayBack() override;
    bool SetPlayPos(float pos) override;
    bool GetPlayPos(float* pos) override;
    bool Reserved16() override { return true; }
    bool CapturePicture(int format, int source, std::string* path) override;
    bool SetStreamType(int type) override;
    int GetStreamType() override;
    bool SetPlaySpeed(int level) override;
    bool PlaySlow(int level) override;
    bool Pause() override;
    bool Resume() override;
    bool OpenSound() override;
    bool CloseSound() override;
    bool StartTalk() override;
    bool StopTalk() override;
    bool SetOsdText(std::string text) override;
    bool ClearOsd() override;
    int GetFileTotalTime() override { return 0; }
    bool BindCamera(int channelNo) override;
    bool MayCallBack() override;

    // SDK callbacks (SDK threads).
    static int CALLBACK StreamCallback(int seq, const char* data, int len, void* user);
    static int CALLBACK DownloadCallback(int seq, const char* data, int len, void* user);
    static int CALLBACK PlaybackCompleteCallback(void* user);

    struct DownloadTask
    {
        std::string strCameraId;
        int nFileIndex;        // -1 for a download by time
        FILE* pFile;           // null once closed
        int64_t nExpected;
        int64_t nReceived;
        int nLastPercent;
        LONG nSession;         // the login it was opened under
    };

    // Record file and its flags: written by the stream callback and by
    // Start/StopLocalRecord on a pane worker, both under m_pLock.
    LocalRecordFile m_recordFile;
    unsigned char m_bRecordRequested;
    unsigned char m_bRecordFileOpen;
    int m_nRecordSource;
    int m_nRecordType;
    std::string m_strCameraId;
    int m_nRealSeq;
    int m_nPlayPort;
    int m_nPlaySeq;
    int m_nTalkSeq;
    int m_bPlayByTime;
    int m_bPlayLocal;
    // Guards m_mapDownloads; taken before the record lock (m_pLock) when both
    // are needed. Finished and stopped tasks leave the map.
    CRITICAL_SECTION* m_pDownloadLock;
    std::map<int, int> m_mapSeqKind;           // 1 live, 2 playback
    std::map<int, DownloadTask> m_mapDownloads;
    // The login (g_dh.session) the live stream was opened under, and the
    // downloads whose close the platform refused with theirs (under
    // m_pDownloadLock): their callbacks still come until that login ends.
    LONG m_nLiveSession;
    std::map<int, LONG> m_mapUnclosed;

private:
    // Takes the playback-end callback back when it is registered for this channel.
    void UnregisterComplete();
    bool PauseOrResume(bool pause);
    bool BuildName(int kind, int64_t moment, const char* ext, std::wstring* out);
    int64_t EstimateDownloadSize(int64_t tBegin, int64_t tEnd);
    // The platform's records of the camera in [tBegin, tEnd]: false when it
    // cannot be asked or gives no list; *found is the count it reported (0:
    // none, and no entries).
    bool FetchRecordEntries(int64_t tBegin, int64_t tEnd, std::vector<DHRecordEntry>* entries,
                            int* found);
    bool StartDownload(bool byFile, int fileIndex, int64_t tBegin, int64_t tEnd, int64_t expected,
                       int64_t nameMoment, tagRecordFileInfo* rec);
};
