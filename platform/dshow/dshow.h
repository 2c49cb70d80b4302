// Everything a DirectShow application or filter includes, in one header.
#pragma once

#include "platform/dshow/amvideo.h"
#include "platform/dshow/control.h"
#include "platform/dshow/dvdmedia.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/ksmedia.h"
#include "platform/dshow/mmreg.h"
#include "platform/dshow/strmif.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"
