// What the right panel asks of a playback pane (the remote and the local one).
#pragma once
#include <windows.h>

#include "QuillonDef.h"

class QUILLON_API IPlaybackPane
{
public:
    virtual ~IPlaybackPane() {}
    virtual bool DoCommand(int code, INT_PTR arg) = 0;
    // Plays target (remote: a record; local: the playing entry) from the
    // fraction pos. This one does it at once, as a pane without a worker does.
    virtual bool Seek(INT_PTR target, float pos);
    // Has the position read for the toolbar's slider; false when the pane
    // reads none itself (the caller then asks GetPlayProgress).
    virtual bool AskProgress() { return false; }
    // Nothing plays or is paused in the pane.
    virtual bool IsIdle() const { return true; }
};
