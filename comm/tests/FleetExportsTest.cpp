// The fleet classes and helpers are exported whole by the server link DLL;
// other deliverables link to these names.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "ExportTable.h"
#include "TestSupport.h"

// Each name carries the class, the method and its parameter types, so changing a parameter or its
// constness alters the exported name and breaks modules already linked to the old one.
TEST(FleetExports, ClassesAndHelpersAreExported)
{
    // The number after @ is the size of the stdcall arguments in bytes, with the object pointer
    // included. QueryInterface takes three 4-byte values and ends in @12; BUS_StartGet takes two
    // and ends in @8. These suffixes belong to a 32-bit build, and an added parameter would change
    // them.
    testsupport::ExpectExports(L"Corbisk.dll", {
        "_Z11SimIdToTextPcPKh",
        "_Z11TextToSimIdPhPKc",
        "_Z10AnsiToWidePKcPwi",
        "_ZN12CBaseBusInfoC1Ev",
        "_ZN12CBaseBusInfoC1ERKS_",
        "_ZN12CBaseBusInfoaSERKS_",
        "_ZN12CBaseBusInfoD1Ev",
        "_ZN12CBaseBusInfo14QueryInterfaceERK5_GUIDPPv@12",
        "_ZN12CBaseBusInfo19SetVideoChannelInfoER19tagVideoChannelInfo",
        "_ZN12CBaseBusInfo22GetVideoChannelInfoMapEv",
        "_ZN12CBaseBusInfo16CopyBusBasicInfoEPK15tagBusBasicInfo",
        "_ZN12CBaseBusInfo13UpdateGPSPackERK14tagGPSDataPackRK11_SYSTEMTIME",
        "_ZN12CBaseBusInfo13CalCTimeValueERK11_SYSTEMTIME",
        "_ZN12CBaseBusInfo16CheckUserPurviewEi",
        "_ZN19CBaseDepartmentInfoC1Ev",
        "_ZN19CBaseDepartmentInfo12RemoveAllBusEv",
        "_ZN19CBaseDepartmentInfo10GetBusListEv",
        "_ZN19CBaseDepartmentInfo12BUS_StartGetEPi@8",
        "_ZN13CBaseUserInfoC1Ev",
        "_ZN13CBaseUserInfo22GetOriginUserBasicInfoEv",
        "_ZN10CMenuRightC1Ev",
        "_ZN10CMenuRightC1ERKS_",
        "_ZN10CMenuRight10AddMenuOptER10tagMenuOpt",
        "_ZN10CMenuRight17FindOperatorPowerENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
        "_ZN10CMenuRight13MENU_StartGetEPi@8",
    });
}
