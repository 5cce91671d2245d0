/*
 * Carries a sender record as argument 0 of a process message and takes it off again on the other
 * side. OfContext builds the record from the calling context's frame, CreateSenderMessage writes
 * it and moves the caller's arguments up by one, and TakeSender checks it and moves them back
 * down. The entry order int, string, double, bool is the contract between the last two, so a
 * change to one needs the same change in the other.
 */
#include "MessageSender.h"
#include "PageBridge.h"

namespace {

// Frames nest at most a few deep: a longer chain is no page's.
const int kMaxFrameDepth = 64;
// Identifiers travel as doubles: whole and below 2^53 they are exact.
const double kMaxFrameId = 9007199254740991.0;

// Copies entries from..end of `source` to `target` starting at `at`.
void CopyEntries(CefRefPtr<CefListValue> source, size_t from, CefRefPtr<CefListValue> target, size_t at)
{
    const size_t n = source->GetSize();
    // Three arguments copied from 0 to index 1 give a size of 4. The test also keeps n - from from
    // wrapping below zero, and leaves the target as it is when nothing is to be copied.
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
        // A null or unsupported entry still takes its slot, so the arguments after it keep their
        // index.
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
    case kChildFrame:
        return "child frame of origin " + origin + (insideOtherOrigin ? " inside a frame of another origin" : "");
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
    // Set before the frame is known, so a context without a frame stays a child frame of empty
    // origin and never passes for the process or a main frame.
    s.kind = kChildFrame;
    CefRefPtr<CefFrame> frame = context.get() ? context->GetFrame() : nullptr;
    if (!frame.get()) return s;
    if (frame->IsMain()) s.kind = kMainFrame;
    s.origin = FrameOrigin(frame);
    s.frameId = frame->GetIdentifier();
    s.insideOtherOrigin = !WhollyOfOrigin(frame, s.origin);
    return s;
}

bool WhollyOfOrigin(CefRefPtr<CefFrame> frame, const std::string& origin)
{
    if (!frame.get()) return true;
    // another site decided when this document runs
    if (frame->IsStartedByOtherOrigin()) return false;
    // Only the frames above are compared with `origin`, not the frame itself. A main frame has no
    // parent and passes; 64 ancestors can pass, while a 65th (depth 64) ends in false.
    CefRefPtr<CefFrame> above = frame->GetParent();
    for (int depth = 0; above.get(); ++depth, above = above->GetParent())
        if (depth >= kMaxFrameDepth || FrameOrigin(above) != origin || above->IsStartedByOtherOrigin()) return false;
    return true;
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
    // List values have no 64-bit integer type, hence the double.
    entry->SetDouble(2, (double)sender.frameId);
    entry->SetBool(3, sender.insideOtherOrigin);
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
    if (entry->GetSize() != 4 || entry->GetType(0) != VTYPE_INT || entry->GetType(1) != VTYPE_STRING ||
        entry->GetType(2) != VTYPE_DOUBLE || entry->GetType(3) != VTYPE_BOOL)
        return false;
    const int kind = entry->GetInt(0);
    // Zero (kUnknown) is refused as well, so a sender taken from a message is of kind 1 to 3.
    if (kind < MessageSender::kProcess || kind > MessageSender::kChildFrame) return false;
    const double frameId = entry->GetDouble(2);
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too. The range is tested before the cast, which is undefined for values outside int64; 1.5
    // becomes 1 and fails the second test.
    if (!(frameId >= 0 && frameId <= kMaxFrameId) || frameId != (double)(int64)frameId) return false;
    // The outputs are touched only from here on, so a refused message leaves both as the caller
    // had them.
    sender->kind = kind;
    sender->origin = entry->GetString(1).ToString();
    sender->frameId = (int64)frameId;
    sender->insideOtherOrigin = entry->GetBool(3);
    *sent = CefProcessMessage::Create(message->GetName());
    CopyEntries(list, 1, (*sent)->GetArgumentList(), 0);
    return true;
}
