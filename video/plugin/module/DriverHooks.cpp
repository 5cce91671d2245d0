#include "module/DriverHooks.h"
#include <string>
#include <vector>

#include "BaseVideoDevice.h"
#include "DeviceManager.h"
#include "HKVideo8590.h"
#include "replay/PlaybackLists.h"
#include "module/QuillonModule.h"
#include "replay/UI_PopListWnd.h"
#include "panelbus/UiDispatch.h"
#include "module/VideoState.h"
namespace {

// The search callback's thread. The channel is named by device code and
// number, and its records are read on the UI thread: by then the channel may
// be gone, or a newer query may have taken these records out of it.
void RemoteListReady(CBaseVideoChannel* channel, const char* messageKey)
{
    std::string code;
    int number = 0;
    if (channel && channel->m_pDevice) {
        code = channel->m_pDevice->GetDeviceCode();
        number = channel->m_nChannel;
    }
    std::wstring key;
    for (const char* p = messageKey ? messageKey : ""; *p; ++p)
        key += (wchar_t)(unsigned char)*p;
    PostToUiThread([code, number, key]() {
        CUI_PopListWnd* list = g_pRemoteList;
        if (!list || !list->IsCreate())
            return;
        std::vector<tagRecordFileInfo*> records;
        CBaseVideoDevice* dev = code.empty() ? nullptr : GetDeviceManager().FindDevice(code);
        CBaseVideoChannel* ch = dev ? dev->FindChannel(number) : nullptr;
        if (ch) {
            RecordGuard hold(ch);
            records = ch->m_vecRecords;
        }
        list->FillRecordList(ch ? &records : nullptr, QuillonLang(key.c_str()));
    });
}

// UI thread: the local pane's speed commands.
bool PlayingLocalSpeed(int* level)
{
    LocalMediaEntry* e = FindPlayingLocalFile();
    if (!e || !level)
        return false;
    *level = e->nSpeedLevel;
    return true;
}

}  // namespace

void InstallDriverHooks()
{
    Hik8590PluginHooks hooks = {RemoteListReady, PlayingLocalSpeed};
    SetHik8590PluginHooks(hooks);
}

void RemoveDriverHooks()
{
    Hik8590PluginHooks none = {nullptr, nullptr};
    SetHik8590PluginHooks(none);
}
