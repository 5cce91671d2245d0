/*
 * Paints text over a video picture. The two player callbacks turn their user argument back into
 * the channel and pass the device context to one drawing routine. It builds a text block from the
 * channel's status record and lays it out in a font scaled to the live window. The record is
 * copied under its lock first, so text conversion and drawing run without holding it.
 */
#include "OsdDraw.h"

#include "BaseVideoDevice.h"
#include "OverlayStatus.h"
#include "ScopedCS.h"
#include "VendorSdk.h"

namespace {

const wchar_t kRecordingNotice[] = L"视频正在录像...";
const wchar_t kFontFace[] = L"微软雅黑";

}  // namespace

std::wstring BuildOsdBlock(OverlayStatus* status)
{
    std::wstring block;
    if (!status)
        return block;
    // Its pLock is never set, so the copy must not be locked or handed back to this function.
    OverlayStatus copy;
    {
        CScopedCS<CRITICAL_SECTION> hold(status->pLock);
        copy.bAddress = status->bAddress;
        copy.bDriver = status->bDriver;
        copy.bDepartment = status->bDepartment;
        copy.bSpeed = status->bSpeed;
        copy.bPlate = status->bPlate;
        copy.bTime1 = status->bTime1;
        copy.bTime2 = status->bTime2;
        copy.bChannel = status->bChannel;
        copy.bTemperature = status->bTemperature;
        copy.strAddress = status->strAddress;
        copy.strDriver = status->strDriver;
        copy.strDepartment = status->strDepartment;
        copy.strSpeed = status->strSpeed;
        copy.strPlate = status->strPlate;
        copy.strTime1 = status->strTime1;
        copy.strTime2 = status->strTime2;
        copy.strChannel = status->strChannel;
        copy.strTemperature = status->strTemperature;
    }

    auto line = [&block](bool show, const wchar_t* label, const std::string& text) {
        if (show)
            block += label + AnsiToWide(text) + L"\r\n";
    };
    line(copy.bPlate, L"车牌: ", copy.strPlate);
    line(copy.bChannel, L"通道: ", copy.strChannel);
    line(copy.bDriver, L"驾驶员: ", copy.strDriver);
    line(copy.bDepartment, L"部门: ", copy.strDepartment);
    if (copy.bTime1 || copy.bTime2) {
        block += L"时间: ";
        if (copy.bTime1)
            block += AnsiToWide(copy.strTime1);
        if (copy.bTime1 && copy.bTime2)
            block += L"  ";
        if (copy.bTime2)
            block += AnsiToWide(copy.strTime2);
        block += L"\r\n";
    }
    line(copy.bSpeed, L"速度: ", copy.strSpeed);
    line(copy.bAddress, L"地址: ", copy.strAddress);
    line(copy.bTemperature, L"温度: ", copy.strTemperature);
    // This also strips line ends that came with the last shown field's own text.
    while (!block.empty() && (block.back() == L'\r' || block.back() == L'\n'))
        block.pop_back();
    return block;
}

int OsdFontHeight(int clientHeight)
{
    // Truncated to whole pixels: 700 gives 44, 480 gives 30. Below 16 the result is 0, which
    // CreateFontW takes as its default height.
    return (int)(clientHeight / 350.0 * 22.0);
}

void DrawOsdOnDC(HDC hdc, CBaseVideoChannel* channel)
{
    if (!channel || !hdc)
        return;
    std::wstring notice = channel->m_bRecording ? kRecordingNotice : L"";
    std::wstring block = BuildOsdBlock(channel->m_pOsdStatus);

    SetBkMode(hdc, TRANSPARENT);
    RECT client = {0, 0, 0, 0};
    GetClientRect(channel->m_hRealWnd, &client);
    int h = OsdFontHeight(client.bottom - client.top);
    HFONT font = CreateFontW(h, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             FF_SWISS, kFontFace);
    HGDIOBJ old = SelectObject(hdc, font);
    if (!notice.empty()) {
        SetTextColor(hdc, RGB(0, 255, 0));
        // In a window 700 high h is 44, so the notice fills the row from 44 to 88, starting 22
        // from the left.
        RECT rc = {h / 2, h, client.right, 2 * h};
        DrawTextW(hdc, notice.c_str(), -1, &rc, DT_SINGLELINE | DT_WORD_ELLIPSIS);
    }
    SetTextColor(hdc, RGB(255, 255, 255));
    // DT_CALCRECT draws nothing and changes the rectangle it is given, hence the copy of client.
    RECT measure = client;
    int blockHeight = DrawTextW(hdc, block.c_str(), -1, &measure,
                                DT_CALCRECT | DT_WORDBREAK | DT_CENTER | DT_EDITCONTROL);
    RECT rc;
    rc.left = client.left + h / 2;
    rc.right = client.right - h / 2;
    rc.bottom = client.bottom - h / 2;
    rc.top = rc.bottom - blockHeight;
    // The block hangs from the bottom and grows upwards; this stops it below the notice row. At
    // 700 high the bottom is 678: a block of 200 starts at 478, one of 650 would start at 28 and
    // is moved to 88, its end clipped.
    if (rc.top < client.top + 2 * h)
        rc.top = client.top + 2 * h;
    DrawTextW(hdc, block.c_str(), -1, &rc, DT_LEFT | DT_WORDBREAK | DT_WORD_ELLIPSIS);
    // A font still selected into a device context must not be deleted, so the earlier one goes
    // back first.
    SelectObject(hdc, old);
    DeleteObject(font);
}

void CALLBACK DrawOsdText(LONG port, HDC hdc, LONG user)
{
    DrawOsdOnDC(hdc, reinterpret_cast<CBaseVideoChannel*>(user));
}

void CALLBACK DrawOsdTextStd(LONG a, LONG b, HDC hdc, void* user)
{
    DrawOsdOnDC(hdc, static_cast<CBaseVideoChannel*>(user));
}
