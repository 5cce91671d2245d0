// The stand-ins export exactly the entry points the drivers bind or call,
// under the names (decorated ones included) the drivers look up, and the
// Hikvision loaders bind every name their library exports, so none of their
// bindings stays empty against a complete library.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "ExportTable.h"
#include "HKOldVideo.h"
#include "HKVideo.h"
#include "HKVideo8590.h"
#include "TestSupport.h"

namespace {

// Compares names from three sides: the table written here, the export tables of the library files,
// and the names the loaders bind. The first test sorts the table and the exports and wants them
// equal, so an export added to or dropped from a library fails until the table follows. The second
// joins the bindings of three loaders and compares each library's bound names with its exports.
// Both read the names through the export readers in testsupport, so a driver that binds a new
// function needs its name in the library and in the table.
TEST(VendorStandIns, ExportExactlyTheEntryPointsTheDriversCall)
{
    // One row per library. The order of the names is free, since both sides are sorted before the
    // comparison.
    struct Case
    {
        // Path below VideoDependsDLL, with one subfolder per driver family.
        const wchar_t* dll;
        // Names must match character by character, odd spellings included. In forms such as
        // _DPSDK_GetPlayPos@12 the underscore and the suffix belong to the exported name: stdcall
        // decoration gives the size of the arguments in bytes, so 12 stands for three 4-byte
        // arguments.
        std::vector<std::string> names;
    } cases[] = {
        {L"DH\\DPSDK_Core.dll",
         {"DPSDK_CloseRealStreamBySeq",
         "DPSDK_CloseRecordStreamBySeq",
         "DPSDK_Create",
         "DPSDK_GetDGroupCount",
         "DPSDK_GetDGroupInfo",
         "DPSDK_GetDGroupStr",
         "DPSDK_GetRealStream",
         "DPSDK_GetRecordInfo",
         "DPSDK_GetRecordStreamByFile",
         "DPSDK_GetRecordStreamByTime",
         "DPSDK_LoadDGroupInfo",
         "DPSDK_Login",
         "DPSDK_Logout",
         "DPSDK_QueryRecord"}},
        {L"DH\\DPSDK_Ext.dll",
         {"DPSDK_CleanUpOsdInfo",
         "DPSDK_GetFrameTime",
         "DPSDK_InitExt",
         "DPSDK_PausePlaybackBySeq",
         "DPSDK_PicCapture",
         "DPSDK_ResumePlaybackBySeq",
         "DPSDK_SetMediaDataCompleteCallback",
         "DPSDK_SetPlaybackSpeed",
         "DPSDK_StartPlaybackByFile",
         "DPSDK_StartPlaybackByLocal",
         "DPSDK_StartPlaybackByTime",
         "DPSDK_StartTalk",
         "DPSDK_StopPlaybackBySeq",
         "DPSDK_StopTalkBySeq",
         "_DPSDK_GetPlayPos@12",
         "_DPSDK_SeekLocalPlaybackBySeq@16"}},
        {L"DH\\dhplay.dll",
         {"PLAY_CloseStream",
         "PLAY_GetFreePort",
         "PLAY_GetPicBMP",
         "PLAY_GetPicJPEG",
         "PLAY_GetPictureSize",
         "PLAY_InputData",
         "PLAY_OpenStream",
         "PLAY_Play",
         "PLAY_PlaySoundShare",
         "PLAY_RigisterDrawFun",
         "PLAY_SetStreamOpenMode",
         "PLAY_Stop",
         "PLAY_StopSoundShare"}},
        {L"HKOld\\VehicleClient.dll",
         {"Vehicle_ClientInit",
         "Vehicle_ClientFini",
         "Vehicle_SetDevLoginParam",
         "Vehicle_SetNotifyCBF",
         "Vehicle_SetManulRecord",
         "Vehicle_DownloadFile",
         "Vehicle_GetDownloadStatus",
         "Vehicle_PictureSnatch",
         "Vehicle_SetOSD",
         "Vehicle_DestroyCU",
         "Vehicle_CreateCU",
         "Vehicle_DownloadFileEx",
         "Vehicle_FreeFileList",
         "Vehicle_GetDeviceInfo",
         "Vehicle_GetH264Header",
         "Vehicle_OnlineQuery",
         "Vehicle_QueryLB",
         "Vehicle_Register",
         "Vehicle_SearchFile",
         "Vehicle_StartStream",
         "Vehicle_StopDownloadFile",
         "Vehicle_StopStream",
         "Vehicle_UnRegister"}},
        {L"HKOld\\PlayCtrlOld.dll",
         {"PlayM4_CloseFile",
         "PlayM4_GetPlayedTime",
         "PlayM4_CloseStream",
         "PlayM4_Fast",
         "PlayM4_GetBMP",
         "PlayM4_GetJPEG",
         "PlayM4_GetPictureSize",
         "PlayM4_GetPlayPos",
         "PlayM4_InputData",
         "PlayM4_OpenFile",
         "PlayM4_OpenStream",
         "PlayM4_Pause",
         "PlayM4_Play",
         "PlayM4_PlaySoundShare",
         "PlayM4_RegisterDrawFun",
         "PlayM4_SetPlayPos",
         "PlayM4_SetStreamOpenMode",
         "PlayM4_Slow",
         "PlayM4_Stop",
         "PlayM4_StopSoundShare"}},
        {L"HK\\libPPVClient2.dll",
         {"PPVConnectDeviceByACS",
         "PPVFiniLib",
         "PPVDisConnectDevice",
         "PPVFindFile",
         "PPVGetDeviceInfoOnServer",
         "PPVGetDownloadPosThroughACS",
         "PPVInitLib",
         "PPVPlayBackByFileNameStart",
         "PPVPlayBackControl",
         "PPVPlayBackStop",
         "PPVStartDownloadThroughACS",
         "PPVStopDownloadThroughACS",
         "PPVVoiceTalkInputData",
         "PPVVoiceTalkStart",
         "PPVVoiceTalkStop"}},
        {L"HK\\libRSMClient.dll",
         {"InitRSMClientLib",
         "FiniRSMClientLib",
         "PlayRSMAVStreamByTCP",
         "StopRSMAVStreamByTCP"}},
        {L"HK\\PlayCtrl.dll",
         {"PlayM4_CloseFile",
         "PlayM4_InputAudioData",
         "PlayM4_SetCheckWatermarkCallBack",
         "PlayM4_GetCurrentFrameNum",
         "PlayM4_ReversePlay",
         "PlayM4_SetPicQuality",
         "PlayM4_CloseStream",
         "PlayM4_Fast",
         "PlayM4_FreePort",
         "PlayM4_GetBMP",
         "PlayM4_GetFileTime",
         "PlayM4_GetJPEG",
         "PlayM4_GetLastError",
         "PlayM4_GetPictureSize",
         "PlayM4_GetPlayPos",
         "PlayM4_GetPort",
         "PlayM4_GetSystemTime",
         "PlayM4_InputData",
         "PlayM4_OpenFile",
         "PlayM4_OpenStream",
         "PlayM4_Pause",
         "PlayM4_Play",
         "PlayM4_PlaySoundShare",
         "PlayM4_RegisterDrawFun",
         "PlayM4_ResetBuffer",
         "PlayM4_SetFileEndCallback",
         "PlayM4_SetFileRefCallBack",
         "PlayM4_SetPlayPos",
         "PlayM4_SetStreamOpenMode",
         "PlayM4_Slow",
         "PlayM4_Stop",
         "PlayM4_StopSoundShare"}},
        {L"HK\\VoiceDialogue.dll",
         {"_HIK_AUDIO_IputAudioData@8",
         "_HIK_AUDIO_SetAudioInCallBack@8",
         "_HIK_AUDIO_StartAudioIn@4",
         "_HIK_AUDIO_StartPlay@4",
         "_HIK_AUDIO_StopAudioIn@0",
         "_HIK_AUDIO_StopPlay@0"}},
        {L"HK8590\\StdClient_Hikvision30.dll",
         {"Std_Capture",
         "Std_GetVolume",
         "Std_GetCameraInfo",
         "Std_GetCameraStatus",
         "Std_GetLastError",
         "Std_SetSteamCBF",
         "Std_SetMessageCBF",
         "Std_SetDownloadDataCBF",
         "Std_CloseSound",
         "Std_FileReplayControl",
         "Std_GetCamIdByDevAndChan",
         "Std_GetDevOnlineStatus",
         "Std_GetDownloadPos",
         "Std_GetFileReplayPos",
         "Std_GetFileTotalTime",
         "Std_Initialize",
         "Std_Login",
         "Std_Logout",
         "Std_OpenSound",
         "Std_RecordFind",
         "Std_SetDrawCBF",
         "Std_SetStreamReplayPos",
         "Std_SetVolume",
         "Std_StartDevTalk",
         "Std_StartDownloadByFile",
         "Std_StartFileReplay",
         "Std_StartLocalRecord",
         "Std_StartRealPlay",
         "Std_StopDevTalk",
         "Std_StopDownload",
         "Std_StopFileReplay",
         "Std_StopLocalRecord",
         "Std_StopRealPlay",
         "Std_StopStreamReplay",
         "Std_StreamReplayByFile",
         "Std_StreamReplayControl",
         "Std_UnInitialize"}},
    };
    for (const Case& c : cases) {
        std::vector<PeExport> exports;
        // A file that cannot be read ends the whole test here, so the rows after it go unchecked
        // in that run.
        ASSERT_TRUE(testsupport::ReadDllExports(std::wstring(L"VideoDependsDLL\\") + c.dll, &exports));
        std::vector<std::string> names;
        for (const PeExport& e : exports)
            names.push_back(e.name);
        std::sort(names.begin(), names.end());
        // The row is const, so a copy is sorted.
        std::vector<std::string> expected = c.names;
        std::sort(expected.begin(), expected.end());
        // Comparing whole vectors catches a missing name, an extra one and a name listed twice.
        EXPECT_EQ(expected, names);
    }
}

// A name exported but not bound fails as surely as one bound but not exported, so loader and
// library have to change together.
TEST(VendorStandIns, HikvisionLoadersBindEveryExportedName)
{
    // Starts with the old client's bindings as a copy that the loop below can extend.
    std::vector<VendorBinding> bindings = HikOldSdkBindings();
    // The braced list keeps both returned vectors alive until the loop ends, so the reference
    // stays valid while their elements are copied.
    for (const std::vector<VendorBinding>& more : {HikSdkBindings(), Hik8590SdkBindings()})
        bindings.insert(bindings.end(), more.begin(), more.end());
    // Seven matches the table above: two HKOld rows, four HK rows and one HK8590 row. The count is
    // checked first because an absent binding would otherwise just shorten the loop and pass.
    ASSERT_EQ(7u, bindings.size());
    for (const VendorBinding& b : bindings) {
        // Adds the library's file to each failure message in this round, as the assertions below
        // do not name it.
        SCOPED_TRACE(::testing::Message() << b.file);
        // A set is already sorted and free of duplicates, so only the bound names need sorting
        // before the two are compared.
        std::set<std::string> exported;
        ASSERT_TRUE(testsupport::ReadDllExportNames(b.file, &exported));
        std::vector<std::string> bound = b.names;
        std::sort(bound.begin(), bound.end());
        // adjacent_find sees only neighbours, so it relies on the sort above: a name bound twice
        // then stands side by side with itself. Reaching the end means that no name repeats. The
        // check points straight at a double binding, which the comparison below would show only as
        // two unequal lists.
        EXPECT_EQ(bound.end(), std::adjacent_find(bound.begin(), bound.end()));
        // Equality works in both directions: an unbound export makes the left side longer, and a
        // bound name the library lacks makes the right side longer.
        EXPECT_EQ(std::vector<std::string>(exported.begin(), exported.end()), bound);
    }
}

}  // namespace
