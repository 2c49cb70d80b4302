/*
 * Presets and current lists are stored in the settings as text and handled here as parsed lists,
 * with conversion on each read and write. Replacing the presets also picks the matching preset
 * name again, while changing the current lists leaves that name alone and notifies the renderers.
 */
#include "options/ShaderLists.h"

ShaderPresetMap StoredShaderPresets(const CAppSettings& settings) {
  ShaderPresetMap presets;
  for (const auto& [name, preset] : settings.m_Shaders)
    presets[name] = {ParseShaderList(preset.preResize), ParseShaderList(preset.postResize)};
  return presets;
}

void SetShaderPresets(CAppSettings& settings, const ShaderPresetMap& presets) {
  settings.m_Shaders.clear();
  for (const auto& [name, lists] : presets)
    settings.m_Shaders[name] = {SerializeShaderList(lists.preResize), SerializeShaderList(lists.postResize)};
  const ShaderPathList pre = ParseShaderList(settings.PreResize), post = ParseShaderList(settings.PostResize);
  const auto holdsCurrent = [&](const ShaderPresetLists& lists) {
    return ShaderListsEqual(lists.preResize, pre) && ShaderListsEqual(lists.postResize, post);
  };
  // The stored name is tried first, so if "A" and "B" both hold the current lists and "B" was
  // selected, "B" stays although "A" sorts earlier.
  if (auto kept = presets.find(settings.LastPreset); kept != presets.end() && holdsCurrent(kept->second)) return;
  settings.LastPreset.Empty();
  for (const auto& [name, lists] : presets) {
    if (!holdsCurrent(lists)) continue;
    settings.LastPreset = name;
    return;
  }
}

void SetCurrentShaderLists(CAppSettings& settings, const ShaderPathList& preResize, const ShaderPathList& postResize,
                           const EventSubscriber* sender) {
  settings.PreResize = SerializeShaderList(preResize);
  settings.PostResize = SerializeShaderList(postResize);
  // Fired after both texts are stored, so that a receiver reading the settings finds the new
  // lists. A null sender changes the settings silently.
  if (sender) sender->Fire(QmvEvent::ShaderSelectionChanged);
}
