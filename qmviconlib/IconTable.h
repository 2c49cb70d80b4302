// The file types of the main player and the icon group each one shows: the
// extension table of the icon library, and the artwork's description of each
// group (its label and which of the two image sets it carries).
#pragma once

#include <cstddef>

namespace qmv::icons {

struct ExtensionIcon {
  const wchar_t* extension;  // with its leading dot, lower case
  int index;                 // the icon group's position in the library
};

// Two image sets: A, ten 32-bit PNG images from 16 to 256 pixels; B, 48, 32
// and 16 pixels at 4 and 8 bits, 256 pixels as PNG, then 48, 32 and 16 at 32 bits.
enum class ImageSet { A, B };

// What a group's picture shows.
enum class Motif { Audio, Video, Playlist };

struct GroupArt {
  const char* label;
  ImageSet set;
  Motif motif;
};

inline constexpr int kGroupCount = 44;
inline constexpr int kIconLibVersion = 3;

extern const ExtensionIcon kExtensionIcons[];
extern const std::size_t kExtensionIconCount;
extern const GroupArt kGroupArt[kGroupCount];

}  // namespace qmv::icons
