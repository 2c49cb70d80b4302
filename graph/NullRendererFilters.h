// The null renderers as internal filters of the graph manager.
#pragma once

#include "common/NullRenderers.h"
#include "graph/FGFilterInternal.h"

template <>
inline const CLSID& InternalFilterTraits<CNullVideoRenderer>::Clsid() {
  return CLSID_NullVideoRenderer;
}
template <>
inline const CLSID& InternalFilterTraits<CNullUVideoRenderer>::Clsid() {
  return CLSID_NullUVideoRenderer;
}
template <>
inline const CLSID& InternalFilterTraits<CNullAudioRenderer>::Clsid() {
  return CLSID_NullAudioRenderer;
}
template <>
inline const CLSID& InternalFilterTraits<CNullUAudioRenderer>::Clsid() {
  return CLSID_NullUAudioRenderer;
}
template <>
inline const CLSID& InternalFilterTraits<CNullTextRenderer>::Clsid() {
  return CLSID_NullTextRenderer;
}

// The null audio renderer always ranks above every registered filter.
inline constexpr UINT64 kNullAudioRendererMerit = MERIT64_ABOVE_DSHOW + 2;
