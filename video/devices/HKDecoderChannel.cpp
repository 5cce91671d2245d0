/*
 * Runs what needs only a PlayM4 port: local files, speed, pause, sound, overlay and snapshots. The
 * decoder entries come from the driver's table and may be null, so those called here are tested
 * first. A local file takes a port from the driver in PlayLocalFile and gives it back in
 * StopLocalFile.
 */
#include "HKDecoderChannel.h"

#include <cstdio>

#include "OsdDraw.h"
#include "VendorSdk.h"

// The table is held by reference and must outlive the channel.
CHKDecoderChannel::CHKDecoderChannel(const HikDecoderSdk& sdk)
    : m_bRecordFileOpen(0), m_nLivePort(-1), m_nPlayPort(-1), m_nLocalPort(-1), m_decoder(sdk)
{
}

CHKDecoderChannel::~CHKDecoderChannel()
{
    // The live callback writes this file under the same lock, so closing waits for a write in
    // progress.
    RecordGuard hold(this);
    m_recordFile.Close();
}

bool CHKDecoderChannel::StopLocalRecord()
{
    RecordGuard hold(this);
    m_bRecording = 0;
    m_bRecordRequested = 0;
    if (m_recordFile.bOpen)
        m_recordFile.Close();
    m_bRecordFileOpen = 0;
    return true;
}

bool CHKDecoderChannel::PlayLocalFile(std::string path)
{
    if (!m_decoder.Play || !m_decoder.OpenFile || !FreePlayWindow())
        return false;
    LONG port = TakeLocalPort();
    if (port < 0)
        return false;
    m_nLocalPort = port;
    std::string copy = path;
    if (!m_decoder.OpenFile(port, &copy[0])) {
        if (m_decoder.CloseFile)
            m_decoder.CloseFile(port);
        // A file that does not open gives its port back at once; otherwise each failed attempt
        // would use up one more port.
        ReturnDecoderPort(port);
        m_nLocalPort = -1;
        m_bPlayingLocal = 0;
        return false;
    }
    if (!m_decoder.Play(port, m_hPlayWnd))
        return false;   // the port stays with the channel until StopLocalFile
    m_bPlayingLocal = 1;
    if (m_decoder.PlaySoundShare)
        m_decoder.PlaySoundShare(port);
    return true;
}

bool CHKDecoderChannel::StopLocalFile()
{
    if (!m_decoder.Stop || m_nLocalPort < 0)
        return false;
    m_decoder.Stop(m_nLocalPort);
    m_bPlayingLocal = 0;
    if (m_decoder.CloseFile)
        m_decoder.CloseFile(m_nLocalPort);
    // The port is stopped and its file closed before it goes back, because the next taker may open
    // it at once.
    ReturnDecoderPort(m_nLocalPort);
    m_nLocalPort = -1;
    return true;
}

bool CHKDecoderChannel::SetPlaySpeed(int level)
{
    return StepPlaySpeed(m_decoder.Fast, m_decoder.Slow, this, m_nPlayPort, m_nLocalPort, level);
}

bool CHKDecoderChannel::PlaySlow(int level)
{
    return StepPlaySlower(m_decoder.Slow, this, m_nPlayPort, m_nLocalPort);
}

bool CHKDecoderChannel::Pause() { return PausePlayPort(m_decoder.Pause, this, m_nPlayPort, m_nLocalPort, true); }
bool CHKDecoderChannel::Resume() { return PausePlayPort(m_decoder.Pause, this, m_nPlayPort, m_nLocalPort, false); }

int CHKDecoderChannel::SoundPort() const
{
    // The first open port wins: with live -1, playback 7 and local 9, sound goes to 7. With none
    // open the result is -1, which SoundOn and SoundOff refuse.
    if (m_nLivePort >= 0)
        return m_nLivePort;
    if (m_nPlayPort >= 0)
        return m_nPlayPort;
    return m_nLocalPort;
}

bool CHKDecoderChannel::SoundOn()
{
    int port = SoundPort();
    return port >= 0 && m_decoder.PlaySoundShare && m_decoder.PlaySoundShare(port);
}

bool CHKDecoderChannel::SoundOff()
{
    int port = SoundPort();
    return port >= 0 && m_decoder.StopSoundShare && m_decoder.StopSoundShare(port);
}

bool CHKDecoderChannel::SetOsdText(std::string text)
{
    return m_decoder.RegisterDrawFun &&
           m_decoder.RegisterDrawFun(m_nLivePort, DrawOsdText, (LONG)(intptr_t)this) == 1;
}

bool CHKDecoderChannel::SnapshotSize(LONG port, int format, DWORD* size)
{
    if (!m_decoder.GetPictureSize)
        return false;
    LONG w = 0, h = 0;
    m_decoder.GetPictureSize(port, &w, &h);
    return PictureBufferSize(w, h, format, size);
}

BOOL CHKDecoderChannel::SaveSnapshot(LONG port, int format, DWORD size, const std::wstring& name)
{
    PFN_PlayM4_GetPicture get = format == 1 ? m_decoder.GetJPEG : m_decoder.GetBMP;
    if (!get)
        return FALSE;
    std::vector<BYTE> buf(size);
    DWORD got = 0;
    BOOL rc = get(port, buf.data(), size, &got);
    if (rc) {
        // The count reported by the decoder is capped at the buffer, so fwrite stays inside it: a
        // size of 1000 and a count of 1200 write 1000 bytes.
        if (got > size)
            got = size;
        FILE* f = _wfopen(name.c_str(), L"wb");
        if (f) {
            fwrite(buf.data(), 1, got, f);
            fclose(f);
        }
    }
    return rc;
}

bool CHKDecoderChannel::MayCallBack()
{
    return CHKChannelBase::MayCallBack() || m_nLivePort >= 0 || m_nPlayPort >= 0 || m_nLocalPort >= 0;
}
