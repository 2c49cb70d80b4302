// Converters of one row of pixels between 16-bit 5-6-5, 24-bit and 32-bit RGB.
// All layouts are little-endian with blue lowest: 5-6-5 keeps blue in bits 0-4,
// green in 5-10 and red in 11-15; 24-bit is blue, green, red; 32-bit adds a
// fourth byte, written as 0 and ignored when read. They share one signature so
// that a caller picks one by the two formats and keeps it in a variable.
#pragma once

#include "platform/base/types.h"

using PixelRowConverter = void (*)(void* destination, const void* source, UINT32 pixelCount);

void ConvertRowRgb565ToRgb24(void* destination, const void* source, UINT32 pixelCount);
// Green takes bits 3 and 4 of its 6-bit value into its two low bits, unlike the
// 24-bit converter; saved images depend on these exact values.
void ConvertRowRgb565ToRgb32(void* destination, const void* source, UINT32 pixelCount);
void ConvertRowRgb32ToRgb565(void* destination, const void* source, UINT32 pixelCount);
void ConvertRowRgb24ToRgb32(void* destination, const void* source, UINT32 pixelCount);
void ConvertRowRgb32ToRgb24(void* destination, const void* source, UINT32 pixelCount);
