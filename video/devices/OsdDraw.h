// The overlay drawn over live video: the recording notice and the vehicle's
// information block. Registered by every driver for its live stream; runs on
// the vendor player's thread for every frame.
#pragma once
#include <windows.h>

#include <string>

#include "QuillonDef.h"

class CBaseVideoChannel;
struct OverlayStatus;

// The information block (lines joined by CR LF, trailing CR/LF removed);
// empty without a record. Takes the record's lock while copying.
QUILLON_API std::wstring BuildOsdBlock(OverlayStatus* status);
// Font height for a live window of that client height.
QUILLON_API int OsdFontHeight(int clientHeight);
// Draws the overlay of the channel on hdc (nothing without a channel).
QUILLON_API void DrawOsdOnDC(HDC hdc, CBaseVideoChannel* channel);

// Player drawing callback (dhplay and both PlayM4 decoders): user is the channel.
void CALLBACK DrawOsdText(LONG port, HDC hdc, LONG user);
// The standard-client library's drawing callback: two leading arguments unused.
void CALLBACK DrawOsdTextStd(LONG a, LONG b, HDC hdc, void* user);
