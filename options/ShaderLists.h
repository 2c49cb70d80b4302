// The shader presets of the settings as the Shaders page edits them, over
// the presenters' shader lists (video/shaders/ShaderFiles.h: the "Shaders"
// folder, list texts, multi-pass sets and the listing of the folder).
#pragma once

#include <map>

#include "app/AppSettings.h"
#include "common/EventRouter.h"
#include "video/shaders/ShaderFiles.h"

using ShaderPathList = ShaderList;

inline CString ShadersFolder() { return GetShadersFolder(); }

struct ShaderPresetLists {
  ShaderPathList preResize, postResize;
};
using ShaderPresetMap = std::map<CString, ShaderPresetLists>;

// The settings' presets, and replacing them: the current preset name stays
// only while that preset holds the current lists, else it becomes the name
// of the first preset (in name order) that does, or empty.
ShaderPresetMap StoredShaderPresets(const CAppSettings& settings);
void SetShaderPresets(CAppSettings& settings, const ShaderPresetMap& presets);
// Gives the settings the current lists and tells the renderers through the
// subscriber (the shader selection changed); the preset name stays.
void SetCurrentShaderLists(CAppSettings& settings, const ShaderPathList& preResize, const ShaderPathList& postResize,
                           const EventSubscriber* sender);
