#include "MessageSender.h"
#include "PageBridge.h"

namespace {

// Copies entries from..end of `source` to `target` starting at `at`.
void CopyEntries(CefRefPtr<CefListValue> source, size_t from, CefRefPtr<CefListValue> target, size_t at)
{
    const size_t n = source->GetSize();
    if (n > from) target->SetSize(at + n - from);
    for (size_t i = from; i < n; ++i, ++at) {
        const int s = (int)i, t = (int)at;
        switch (source->GetType(s)) {
        case VTYPE_BOOL: target->SetBool(t, source->GetBool(s)); break;
        case VTYPE_INT: target->SetInt(t, source->GetInt(s)); break;
        case VTYPE_DOUBLE: target->SetDouble(t, source->GetDouble(s)); break;
        case VTYPE_STRING: target->SetString(t, source->GetString(s)); break;
        case VTYPE_BINARY: target->SetBinary(t, source->GetBinary(s)->Copy()); break;
        case VTYPE_DICTIONARY: target->SetDictionary(t, source->GetDictionary(s)->Copy(false)); break;
        case VTYPE_LIST: target->SetList(t, source->GetList(s)->Copy()); break;
        default: target->SetNull(t); break;
        }
    }
}

}  // namespace

std::string MessageSender::Describe() const
{
    switch (kind) {
    case kProcess: return "render process";
    case kMainFrame: return "main frame of origin " + origin;
    case kChildFrame: return "child frame of origin " + origin;
    default: return "unknown sender";
    }
}

MessageSender MessageSender::Process()
{
    MessageSender s;
    s.kind = kProcess;
    return s;
}

MessageSender MessageSender::OfContext(CefRefPtr<CefV8Context> context)
{
    MessageSender s;
    s.kind = kChildFrame;
    CefRefPtr<CefFrame> frame = context.get() ? context->GetFrame() : nullptr;
    if (!frame.get()) return s;
    if (frame->IsMain()) s.kind = kMainFrame;
    s.origin = FrameOrigin(frame);
    return s;
}

std::string FrameOrigin(CefRefPtr<CefFrame> frame)
{
    // the engine's verdict (a sandbox, a creator's origin), in our spelling
    return frame.get() ? PageOrigin(frame->GetSecurityOrigin().ToString()) : std::string();
}

CefRefPtr<CefProcessMessage> CreateSenderMessage(const std::string& name, const MessageSender& sender)
{
    CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create(name);
    CefRefPtr<CefListValue> entry = CefListValue::Create();
    entry->SetInt(0, sender.kind);
    entry->SetString(1, sender.origin);
    m->GetArgumentList()->SetList(0, entry);
    return m;
}

CefRefPtr<CefProcessMessage> CreateSenderMessage(const std::string& name, const MessageSender& sender,
                                                 CefRefPtr<CefListValue> args)
{
    CefRefPtr<CefProcessMessage> m = CreateSenderMessage(name, sender);
    if (args.get()) CopyEntries(args, 0, m->GetArgumentList(), 1);
    return m;
}

bool TakeSender(CefRefPtr<CefProcessMessage> message, MessageSender* sender, CefRefPtr<CefProcessMessage>* sent)
{
    CefRefPtr<CefListValue> list = message.get() ? message->GetArgumentList() : nullptr;
    if (!list.get() || list->GetSize() < 1 || list->GetType(0) != VTYPE_LIST) return false;
    CefRefPtr<CefListValue> entry = list->GetList(0);
    if (entry->GetSize() != 2 || entry->GetType(0) != VTYPE_INT || entry->GetType(1) != VTYPE_STRING) return false;
    const int kind = entry->GetInt(0);
    if (kind < MessageSender::kProcess || kind > MessageSender::kChildFrame) return false;
    sender->kind = kind;
    sender->origin = entry->GetString(1).ToString();
    *sent = CefProcessMessage::Create(message->GetName());
    CopyEntries(list, 1, (*sent)->GetArgumentList(), 0);
    return true;
}
