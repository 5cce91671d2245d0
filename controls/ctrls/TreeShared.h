// Helpers the two trees share: cloning template controls, and keeping the
// image and font caches' counts right for the clones (the page gives one
// reference back per control when it goes).
#pragma once
#include "CtrlBase.h"

class CAgent;

namespace treeshared {

// The agent of the page that holds ctrl; null off a page.
CAgent* FindAgent(CHMICtrlBase* ctrl);

enum CopyFlags
{
    COPY_EXSTYLE = 0x1,        // ex-style copied (with a redraw) and text output on
    COPY_TEXTENABLED = 0x2,    // the text-enabled flag copied
};

// A new button (1), rectangle (2) or label (3) copied from source; null for
// other types or a null source.
CHMICtrlBase* CopyControl(CHMICtrlBase* source, int type, int flags);

// Appends image to ctrl's images, with one more reference when it is cached.
void ShareImage(CAgent* agent, CHMICtrlBase* ctrl, XBMP* image);

// Gives back the cached images and fonts of ctrl and everything inside it.
void ReleaseCached(CAgent* agent, CHMICtrlBase* ctrl);

// Width of text in font, on a device context of its own (safe off the UI
// thread, unlike the pages' shared back buffer); 0 without a font or text.
int TextWidth(XFONT* font, const wchar_t* text);

// Moves ctrl and, for containers, everything inside it, without events.
void OffsetSilently(CHMICtrlBase* ctrl, int dx, int dy);

}  // namespace treeshared
