// The frame manager XApp builds on: the pages of one layout file, the strings
// and fonts of one language file, the images.
#pragma once
#include "page/FrameMgr.h"

typedef CFrameMgr XAppBase;
