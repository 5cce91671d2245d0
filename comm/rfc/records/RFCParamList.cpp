#include "RFCParamList.h"

#include "../RFCFunctionTable.h"

bool RFCReadParamList(CRFCArchive& ar, const tagRFCParamDesc* descs, std::size_t count,
                      std::vector<CRFCSerializable*>& list, bool zeroCountOk)
{
    unsigned int n = 0;
    ar >> n;
    if (n == 0)
        return zeroCountOk;
    for (std::size_t i = 0; i < count; ++i) {
        CRFCSerializable* p = descs[i].pfnNew();
        list.push_back(p);
        p->ReadObject(ar);
        if (--n == 0 && i + 1 < count)
            return descs[i + 1].bOptional;
    }
    return true;
}

void RFCInitFunction(CRFCFunction& fn, unsigned code)
{
    fn.SetFuncCode(code);
    const tagRFCFunctionEntry* entry = RFCFindFunctionEntry(static_cast<int>(code));
    fn.SetFuncName(entry ? entry->pszName : "");
}
