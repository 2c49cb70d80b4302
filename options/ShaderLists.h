// The pixel-shader lists of the settings as the options pages see them:
// full paths of .hlsl files, with the shaders of the "Shaders" folder beside
// the program stored relative to it, multi-pass shaders ("_pass1",
// "_pass2", ...) listed by their first file, and the presets by name.
#pragma once

#include <map>
#include <vector>

#include "app/AppSettings.h"
#include "common/EventRouter.h"
#include "platform/text/atlstr.h"

using ShaderPathList = std::vector<CString>;

// The "Shaders" folder beside the program, without a closing backslash.
CString ShadersFolder();
bool IsInShadersFolder(const CString& path);
// The folder's .hlsl files, a multi-pass set by its first file, sorted.
ShaderPathList ListAvailableShaders();
// Each "_pass1" file stands for the existing files of its set, numbered from
// 1 up to the first missing one (none when even the first is missing).
ShaderPathList ExpandShaderPasses(const ShaderPathList& paths);
bool ShaderListsEqual(const ShaderPathList& a, const ShaderPathList& b);
// ";"-separated text; relative entries lie in the shaders folder.
ShaderPathList ParseShaderList(const CString& text);
CString SerializeShaderList(const ShaderPathList& paths);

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
