// The document's link to libass. The renderer's libass bridge takes this over;
// until then a document is never rendered by libass, so the bridge stays idle
// and its calls do nothing.
#pragma once

class CSimpleTextSubtitle;

class LibassBridge {
 public:
  explicit LibassBridge(CSimpleTextSubtitle& document) : m_document(&document) {}
  LibassBridge(const LibassBridge&) = delete;
  LibassBridge& operator=(const LibassBridge&) = delete;

  // Loads the document's file into libass for the given subtitle type.
  bool LoadFile(int /*subtitleType*/) { return false; }
  // Hands the player's style overrides to libass.
  void ApplyStyleOverrides() {}
  // Lets go of libass before the document goes.
  void Unload() { active = false; }

  bool active = false;  // libass renders the document

 private:
  CSimpleTextSubtitle* m_document;
};
