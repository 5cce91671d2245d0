// Cell texts of the drawn list's rows, shared by the row store and the template row.
#pragma once
#include <wctype.h>

#include "ctrls/list/ListCtrl.h"

inline void UpperInPlace(wchar_t* s)
{
    for (; s && *s; ++s)
        *s = (wchar_t)towupper(*s);
}

inline const wchar_t* CellText(const HMIListCellData& c)
{
    return c.kind == HMI_CELL_TEXT && c.content ? reinterpret_cast<const wchar_t*>(c.content) : L"";
}
