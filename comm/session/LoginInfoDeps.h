// What the session stands on: the link layer, the fleet objects and the
// remote-call manager.
#pragma once
#include "fleet/BaseBusInfo.h"
#include "fleet/BaseDepartmentInfo.h"
#include "fleet/BaseUserInfo.h"
#include "fleet/BuildTreeInterfaces.h"
#include "fleet/FleetText.h"
#include "fleet/IterationHandle.h"
#include "fleet/MenuRight.h"
#include "STLMapOperator.h"
#include "rfc/RemoteFuncMgr.h"
#include "transport/ByteQueue.h"
#include "transport/ClientSocket.h"
#include "transport/FrameCodec.h"
#include "transport/FrameReader.h"
#include "transport/FrameSend.h"

struct tagWarn_OnlineNotifyWarn;
