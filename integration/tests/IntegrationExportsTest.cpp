// The shell and the plug-ins link these names of the integration layer.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ExportTable.h"
#include "TestSupport.h"

// Compares the export tables of built DLLs with fixed name lists, so a changed signature shows up
// here rather than when a dependent module is linked or loaded. The first test covers C++ classes,
// whose exported names encode scope and parameter types. The second covers the plain C names that
// are looked up as text at run time, and also confirms that the incomplete bridge really lacks a
// name. The tests share no state and can run in either order, but the DLLs must have been built
// beforehand.
TEST(IntegrationExports, ClassesAreExported)
{
    // The names follow the Itanium C++ scheme used by GCC: each number is the length of the
    // identifier after it, and the parameter types come last. NotifyGlobalDataChangeEiji therefore
    // takes int, unsigned int, int, and a trailing Ev means no parameters. Changing a parameter
    // type or respelling a method, even DeleteCEFInatance with its 17 letters, yields a different
    // name and breaks callers already linked. A plain return type is not encoded, so changing one
    // can go unnoticed here.
    testsupport::ExpectExports(L"Integration.dll", {
        "_ZN8CCEF_Mgr11m_pInstanceE",
        "_ZN8CCEF_Mgr15InitCEFInstanceEv",
        "_ZN8CCEF_Mgr17DeleteCEFInatanceEv",
        "_ZN8CCEF_Mgr14GetCEFInstanceEv",
        "_ZN8CCEF_Mgr7LoadCEFENSt7__cxx1112basic_stringIwSt11char_traitsIwESaIwEEEP11HINSTANCE__",
        "_ZN8CCEF_Mgr9UnLoadCEFEv",
        "_ZN8CCEF_Mgr15SetMainInstanceEP11HINSTANCE__",
        "_ZN8CCEF_Mgr15GetMainInstanceEv",
        "_ZN8CCEF_Mgr12GetCEFModuleEv",
        "_ZN8CCEF_Mgr12GetCEFModeIDB5cxx11Ev",
        "_ZN8CCEF_Mgr16CEF_CREATEMODULEEPKcP6HWND__7tagRECTS1_P11HINSTANCE__l",
        "_ZN8CCEF_Mgr13CEF_SETWEBURLEPKcS1_",
        "_ZN8CCEF_Mgr14CEF_SHOWMODULEEPKcl",
        "_ZN8CCEF_Mgr16CEF_ONNOTIFYPROCEPKcll",
        "_ZN8CCEF_Mgr13CEF_GETSUBWNDEPKc",
        "_ZN8CCEF_Mgr17CEF_DESTROYMODULEEPKc",
        "_ZN8CCEF_Mgr14CEF_MOVEWINDOWEPKcP7tagRECTi",
        "_ZN8CCEF_Mgr13CEF_RELOADURLEPKcS1_",
        "_ZN8CCEF_Mgr20CEF_REGISTERCALLBACKEPKcP29tagCEF_REGISTER_CALLBACK_INFO",
        "_ZN8CCEF_Mgr19CEF_SENDPOSTREQUESTEPKcNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES7_",
        "_ZN8CCEF_Mgr18CEF_SETOPENURLMODEEPKci",
        "_ZN8CCEF_Mgr22CEF_ISWEBBROWSERCREATEEPKc",
        "_ZN8CCEF_Mgr21CEF_EXECUTEJSFUNCTIONEPKcNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERSt6vectorIS7_SaIS7_EE",
        "_ZN8CCEF_Mgr32CEF_EXECUTEJSFUNCTIONFORRETVALUEEPKcNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERSt6vectorIS7_SaIS7_EERS7_",
        "_ZN11CGlobalData11m_pInstanceE",
        "_ZN11CGlobalData11m_obRecycleE",
        "_ZN11CGlobalData11GetInstanceEv",
        "_ZN11CGlobalData11GetUserDataEv",
        "_ZN11CGlobalData13GetUserConfigEv",
        "_ZN11CGlobalData15AttachNotifyObjEiP21CGlobalData_NotifyObj",
        "_ZN11CGlobalData15DetachNotifyObjEi",
        "_ZN11CGlobalData18DetachAllNotifyObjEv",
        "_ZN11CGlobalData22NotifyGlobalDataChangeEiji",
        "_ZN8CBusInfoC1Ev",
        "_ZN8CBusInfoC1ERKS_",
        "_ZN8CBusInfoaSERKS_",
        "_ZN8CBusInfoD1Ev",
        "_ZN8CBusInfo16AnalyzeBusStatusEv",
        "_ZN8CBusInfo12GetBusStatusEv",
        "_ZN8CBusInfo16GetBusPrevStatusEv",
        "_ZN8CBusInfo10GetBusTypeEv",
        "_ZN8CBusInfo12GetBusTypeIDEv",
        "_ZN8CBusInfo13AnalyzeBusPicB5cxx11EP18CSystemSettingData",
        "_ZN8CBusInfo22GetTreePicRelativePathB5cxx11EP18CSystemSettingData",
        "_ZN8CBusInfo11GetOilValueERiRdRNSt7__cxx1112basic_stringIwSt11char_traitsIwESaIwEEE",
        "_ZN8CBusInfo14SetDispCarInfoEPv",
        "_ZN8CBusInfo14GetDispCarInfoEv",
        "_ZN8CBusInfo16SetDispCarStatusERK16tagDispCarStatus",
        "_ZN8CBusInfo16GetDispCarStatusEv",
        "_ZN8CBusInfo18SetTerminalVersionERKi",
        "_ZN8CBusInfo18GetTerminalVersionEv",
        "_ZN8CBusInfo11SetEWayBillENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
        "_ZN8CBusInfo11GetEWayBillB5cxx11Ev",
        "_ZN8CBusInfo15GetAlarmInfoMapB5cxx11Ev",
        "_ZN8CBusInfo4LockEv",
        "_ZN8CBusInfo6UnLockEv",
        "_ZN8CBusInfo17GetBusTrackVectorEv",
        "_ZN8CBusInfo13ClearBusTrackEv",
        "_ZN8CBusInfo16SetBusTrackIndexEi",
        "_ZN8CBusInfo16GetBusTrackIndexEv",
        "_ZN8CBusInfo13SetHasDrawBusEi",
        "_ZN8CBusInfo12IsHasDrawBusEv",
        "_ZN8CBusInfo18SetDrawTrackStatusEi",
        "_ZN8CBusInfo14IsUseDrawTrackEv",
        "_ZN8CBusInfo22AutoXorDrawTrackStatusEv",
        "_ZN8CBusInfo28SetMapMonitorGetPositionFlagEb",
        "_ZN8CBusInfo30SetVideoMonitorGetPositionFlagEb",
        "_ZN8CBusInfo16IsUseGetPositionEv",
        "_ZN8CBusInfo28IsVideoMonitorUseGetPositionEv",
        "_ZTV8CBusInfo",
        "_ZN13CCommonMethod10m_nTimerIDE",
        "_ZN13CCommonMethod22m_bIsShowBusBrandColorE",
        "_ZN13CCommonMethod10GetTimerIDEv",
        "_ZN13CCommonMethod15SetShowBusColorERKb",
        "_ZN13CCommonMethod11GetBusBrandEP8IBusInfoRNSt7__cxx1112basic_stringIwSt11char_traitsIwESaIwEEE",
        "_ZN13CCommonMethod17AdjustDlgPositionERK7tagRECTRS0_",
        "_ZN13CCommonMethod9IsHasTaskEP8IBusInfo",
        "_ZN13CCommonMethod13GetBusPicInfoEP8IBusInfoP18CSystemSettingDataR24tagSYSSetting_BusPicInfo",
        "_ZN18CSystemSettingDataC1Ev",
        "_ZN18CSystemSettingDataC1ERKS_",
        "_ZN18CSystemSettingDataaSERKS_",
        "_ZN18CSystemSettingDataD1Ev",
        "_ZN18CSystemSettingData14GetSYSSetValueE12EM_SYSSET_ID",
    });
}

// The binder resolves these exact, undecorated names in the bridge.
TEST(IntegrationExports, StandInBridgeOffersTheBoundNames)
{
    // GetProcAddress compares names case-sensitively, so these spellings matter: the wrapper is
    // CEF_CREATEMODULE, but the export is CEF_CreateModule. A name absent here would also make
    // LoadCEF answer 0 in the binder tests that expect a full bridge.
    testsupport::ExpectExports(L"StubBridge.dll", {
        "CEF_InitEnvir", "CEF_EnvirShutDown", "CEF_CreateModule", "CEF_SetWebURL", "CEF_ShowModule",
        "CEF_OnNotifyProc", "CEF_GetSubWnd", "CEF_DestroyModule", "CEF_MoveWindow", "CEF_ReLoadUrl",
        "CEF_RegisterCallBack", "CEF_SendPostRequest", "CEF_SetOpenUrlMode", "CEF_IsWebBrowserCreate",
        "CEF_ExecuteJSFunction", "CEF_ExecuteJSFunctionForRetValue",
    });
    std::set<std::string> lacking;
    // Asserted rather than expected: if the table could not be read, the set would stay empty and
    // the absence check below would pass without proving anything.
    ASSERT_TRUE(testsupport::ReadDllExportNames(L"StubBridgeMissing.dll", &lacking));
    EXPECT_FALSE(lacking.count("CEF_ExecuteJSFunctionForRetValue"));
    // The present name is a prefix of the absent one, but the set matches whole names, so neither
    // can stand for the other. Finding it also shows that the table was filled.
    EXPECT_TRUE(lacking.count("CEF_ExecuteJSFunction"));
}
