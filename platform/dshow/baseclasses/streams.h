// The DirectShow base classes in one include, as filter code expects them.
#pragma once

#include "platform/dshow/dshow.h"
#include "platform/dshow/baseclasses/allocator.h"
#include "platform/dshow/baseclasses/amfilter.h"
#include "platform/dshow/baseclasses/combase.h"
#include "platform/dshow/baseclasses/ctlutil.h"
#include "platform/dshow/baseclasses/dllsetup.h"
#include "platform/dshow/baseclasses/mtype.h"
#include "platform/dshow/baseclasses/outputq.h"
#include "platform/dshow/baseclasses/refclock.h"
#include "platform/dshow/baseclasses/reftime.h"
#include "platform/dshow/baseclasses/renbase.h"
#include "platform/dshow/baseclasses/setup.h"
#include "platform/dshow/baseclasses/source.h"
#include "platform/dshow/baseclasses/transfrm.h"
#include "platform/dshow/baseclasses/transip.h"
#include "platform/dshow/baseclasses/wxutil.h"
