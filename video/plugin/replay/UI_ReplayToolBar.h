// The toolbars under the two playback panes and their progress slider. The
// remote toolbar's slider spans the seconds of the day and shows the day's
// recorded stretches; the local one spans thousandths of the played file.
// A release on the slider seeks. Everything here runs on the UI thread; the
// position and the seeks are read and made by the pane's worker.
#pragma once
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "QuillonDef.h"
#include "replay/UI_PopListWnd.h"
#include "XWnd.h"

class CHMICtrlBtn;
class CUI_RightUIContainer;
class CUI_ReplayToolBar;
class CUI_LocalPlayToolBar;

enum
{
    REPLAY_PROGRESS_TIMER = 20001,
    LOCAL_PROGRESS_TIMER = 20002,
    SLIDER_LABELS_PERCENT = 1,
    SLIDER_LABELS_TIME = 2,
};

// A skinned trackbar: the class's own window is subclassed and painted over.
class QUILLON_API MySlider
{
public:
    MySlider();
    virtual ~MySlider();
    MySlider(const MySlider&) = delete;
    MySlider& operator=(const MySlider&) = delete;

    // The value the operator chose (drag or release).
    virtual void OnSeek(int value) {}

    // False when the trackbar could not be made.
    bool Create(HWND parent, int x, int y, int width);
    // Range 0..maxValue, ticks and pages of freq, line 1, position 0.
    void Setup(int maxValue, int freq, int labelMode);
    void Destroy();
    void SetRanges(const std::vector<RecordRange>& ranges);
    const std::vector<RecordRange>& GetRanges() const { return m_vecRanges; }

    int GetPos() const;
    void SetPos(int value);   // with redraw
    int GetMax() const;
    HWND GetTrackBar() const { return m_hTrackBar; }
    HWND GetToolTip() const { return m_hToolTip; }
    int GetLabelMode() const { return m_nLabelMode; }
    // The tooltip's text for a slider value in this slider's label mode.
    std::wstring TipText(int value) const;
    // Where a value lies along the trackbar's channel and back (client x).
    int ValueToPixel(int value) const;
    int PixelToValue(int x) const;

    // What the window procedure does on its messages (public for the procedure).
    void OnPointerDown();
    void OnRelease(int x);
    void OnPointerMove(int x);
    void Paint(HDC dc);
    void ComputeRatio();

protected:

    std::wstring m_strBackground;
    std::wstring m_strThumb;
    std::wstring m_strFileInfo;
    int m_nTickFreq;
    int m_nPageSize;
    int m_nReserved;
    TOOLINFOW m_toolInfo;
    HWND m_hTrackBar;
    HWND m_hToolTip;
    int m_nLabelMode;
    BYTE m_bDragging;
    BYTE m_bReleased;
    int m_nLastReleaseX;
    float m_fRatio;
    ULONG_PTR m_gdiplusToken;
    std::vector<RecordRange> m_vecRanges;
    wchar_t m_szTip[64];
};

class QUILLON_API TrackBarOperator : public MySlider
{
public:
    TrackBarOperator() : m_pToolBar(nullptr) {}
    void OnSeek(int value) override;
    CUI_ReplayToolBar* m_pToolBar;
};

class QUILLON_API TrackBarOperator_Loc : public MySlider
{
public:
    TrackBarOperator_Loc() : m_pToolBar(nullptr) {}
    void OnSeek(int value) override;
    CUI_LocalPlayToolBar* m_pToolBar;
};

// What both toolbars share: the buttons, the speed label, the slider's place,
// the progress timer and the events; the two differ in the pane they drive,
// the slider's scale and what their buttons run.
class QUILLON_API CPlaybackToolBarBase : public XWnd
{
public:
    LRESULT OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT wParam, LONG lParam) override;
    // Level 0: no speed button checked, pause checked, empty label; n: buttons
    // 1..n checked and "2^(n-1)X".
    void ShowSpeed(int level);
    void UncheckPause();
    void ShowWithSlider(int show);
    std::wstring GetSpeedText() const;
    CHMICtrlBtn* Button(const wchar_t* name) const;
    virtual MySlider& Slider() = 0;
    virtual void OnButton(const wchar_t* name, CHMICtrlBtn* btn) = 0;
    void StartProgressTimer();
    // Once a second while the pane plays: its progress asked for (the pane's
    // worker reads it and ShowPosition shows it).
    void ProgressTick();
    // A progress value (GetPlayProgress's) to the slider.
    void ShowPosition(int value) { ShowProgress(value); }
    // A file started: the slider at pos, the timer running, pause released and
    // the speed level shown (-1: the label as it is).
    void ShowStarted(int pos, int speedLevel);
    // Stopped: the slider at pos and no speed.
    void ShowStopped(int pos);

    CUI_RightUIContainer* m_pContainer;   // not owned

protected:
    struct Kind
    {
        int nPane;        // PLAYBACK_PANE_REMOTE or PLAYBACK_PANE_LOCAL
        UINT nTimer;      // the progress timer's id
        int nSliderMax;
        int nSliderFreq;
        int nLabelMode;
    };
    explicit CPlaybackToolBarBase(const Kind& kind);
    // The pane's progress value (GetPlayProgress) to the slider.
    virtual void ShowProgress(int value) = 0;
    bool PaneIdle() const;
    void LookUpControls();
    void CreateSlider(int maxValue, int freq, int labelMode);
    void MoveSlider();
    void DestroySlider();
    static bool IsButtonName(const wchar_t* name);

    const Kind m_kind;
    CHMICtrlBase* m_pSpeedLabel;
    CHMICtrlBase* m_pRectProgress;
};

class QUILLON_API CUI_ReplayToolBar : public CPlaybackToolBarBase
{
public:
    CUI_ReplayToolBar();
    MySlider& Slider() override { return m_slider; }
    void OnButton(const wchar_t* name, CHMICtrlBtn* btn) override;

    TrackBarOperator m_slider;
    int m_nLastUserPos;   // the slider value the operator last chose
    // The current record's speed shown, when it plays.
    void RefreshSpeed();

private:
    void ShowProgress(int value) override;
};

class QUILLON_API CUI_LocalPlayToolBar : public CPlaybackToolBarBase
{
public:
    CUI_LocalPlayToolBar();
    MySlider& Slider() override { return m_slider; }
    void OnButton(const wchar_t* name, CHMICtrlBtn* btn) override;

    TrackBarOperator_Loc m_slider;

private:
    void ShowProgress(int value) override;
};
