// Repainting a program's window around a module's page while the page is
// being made or torn down under a wait of the user-interface thread (the
// shell's waits for a module's calls, the video module's start and end).
#pragma once
#include <windows.h>

#include "MordaneDef.h"

// Paints what is due on window outside page (client coordinates) now, a
// rectangle at a time and without children: a repaint of the whole window,
// or of its children, would draw the page too. What is due on the page,
// also what another thread marks due while a rectangle is painted, is taken
// off the window's update region and left to the caller. True when such a
// part was taken or the update region could not be read: the caller asks
// for the window's repaint once its wait is over. Only what was read is
// taken; a part marked due outside the page meanwhile brings the next paint.
MORDANE_API bool PaintAroundPage(HWND window, const RECT& page);
