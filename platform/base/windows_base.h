// The base of the layer in one include: scalar types, error codes, GUIDs, handles.
#pragma once

#include "platform/base/errors.h"
#include "platform/base/guid.h"
#include "platform/base/handles.h"
#include "platform/base/types.h"
#include "platform/base/utf.h"
