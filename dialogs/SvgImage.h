// SVG pictures (the tool bar's and the buttons' images, "SVG" resources or
// files) made into 32-bit images of a wanted size: blue, green, red, alpha
// (straight alpha), turned or mirrored on request.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/mfc/atlimage.h"

// A parsed SVG document: its text and its own size in pixels at 96 DPI.
struct SvgDocument {
  std::vector<std::uint8_t> bytes;
  double width = 0;
  double height = 0;
};

// Null when the text does not parse as SVG (or has no size).
std::unique_ptr<SvgDocument> ParseSvgDocument(const std::uint8_t* data, size_t size);

// Renders the document at the scale into the image (emptied first), taking
// the document: (scale x its size) cut to whole pixels, without marking the
// image as having an alpha channel. E_FAIL without a document or when the
// image cannot be made (it stays empty).
HRESULT RasterizeSvgToImage(std::unique_ptr<SvgDocument> document, CImage& image, float scale);
// A file (or, for a MAKEINTRESOURCE name, the file a string resource names).
// Its name must be expressible in the ANSI code page. E_FAIL when it cannot
// be read or parsed, with the image emptied.
HRESULT LoadSvgFromFile(LPCWSTR name, CImage& image, float scale);
// The program's resource of type "SVG". Missing or empty: E_FAIL, the image
// left as it was; not parsing: E_FAIL, the image emptied.
HRESULT LoadSvgFromResource(UINT id, CImage& image, float scale);
// Turns or mirrors a 32-bit image in place by a GDI+ rotate-flip code (0..7:
// a clockwise turn by 90 degrees times code & 3, then a left-right mirror for
// code & 4). The result is marked as having an alpha channel.
HRESULT RotateFlipImage(CImage& image, int rotateFlipCode);

// One "SVG" resource at a wanted width (the height follows the document's
// proportions) and a mode: 0 as drawn, 1 turned 90 degrees clockwise, 2 turned
// 270 degrees clockwise, 3 mirrored left to right.
struct SvgResourceImage {
  UINT resourceId = 0;
  int width = 0;
  int mode = 0;
  HRESULT Load(CImage& image) const;
};
