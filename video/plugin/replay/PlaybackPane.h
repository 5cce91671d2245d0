// What the right panel asks of a playback pane (the remote and the local one).
#pragma once
#include <windows.h>

#include "QuillonDef.h"

class QUILLON_API IPlaybackPane
{
public:
    virtual ~IPlaybackPane() {}
    virtual bool DoCommand(int code, INT_PTR arg) = 0;
    // Nothing plays or is paused in the pane.
    virtual bool IsIdle() const { return true; }
};
