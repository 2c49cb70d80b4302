// Draws the icon library's file-type icons and writes one icon file per
// group (group00.ico ... group43.ico) into the folder named on the command
// line. Each icon is a page with a folded corner, a picture of what the file
// holds (a note, a film strip or a list) and, from 32 pixels up, the type's
// name on a coloured band. The colour follows the group, so neighbouring
// types differ. With --settings it writes the settings programs' icon instead,
// with --player or --player2 the icon of the player or of its second edition
// (the one checked in as mainwindow/res/qmv-senq.ico or qmv-zureda.ico).
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "qmviconlib/IconTable.h"

namespace {

using qmv::icons::GroupArt;
using qmv::icons::ImageSet;
using qmv::icons::Motif;

// Components run from 0 to 1, as cairo takes them.
struct Rgb {
  double r, g, b;
};

// Converts hue, saturation and value to RGB. Index 1 gives h = 137.508 / 60 = 2.29, so sector 2,
// and the result is about (0.27, 0.70, 0.39), a green.
Rgb GroupColour(int index) {
  // Hues spread by the golden angle; saturation and value fixed so that white
  // text on the band stays readable.
  const double h = std::fmod(index * 137.508, 360.0) / 60.0;
  const double s = 0.62, v = 0.70;
  // The strongest channel gets c, the middle one x and the weakest 0; adding m to all three at the
  // end lifts the strongest to v.
  const double c = v * s, x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1)), m = v - c;
  Rgb rgb{};
  switch (static_cast<int>(h)) {
    case 0:
      rgb = {c, x, 0};
      break;
    case 1:
      rgb = {x, c, 0};
      break;
    case 2:
      rgb = {0, c, x};
      break;
    case 3:
      rgb = {0, x, c};
      break;
    case 4:
      rgb = {x, 0, c};
      break;
    // Sector 5: fmod keeps the angle below 360, so h stays below 6.
    default:
      rgb = {c, 0, x};
      break;
  }
  return {rgb.r + m, rgb.g + m, rgb.b + m};
}

// Only sets the current path, a rectangle with its top right corner cut off, and leaves filling
// and stroking to the caller. Like the other drawing helpers it measures in fractions of s, the
// icon's side, so one shape serves every size.
void PagePath(cairo_t* cr, double s) {
  const double left = 0.17 * s, right = 0.83 * s, top = 0.05 * s, bottom = 0.95 * s, fold = 0.22 * s;
  cairo_new_path(cr);
  cairo_move_to(cr, left, top);
  cairo_line_to(cr, right - fold, top);
  cairo_line_to(cr, right, top + fold);
  cairo_line_to(cr, right, bottom);
  cairo_line_to(cr, left, bottom);
  cairo_close_path(cr);
}

void DrawNote(cairo_t* cr, double s, Rgb ink) {
  cairo_set_source_rgb(cr, ink.r, ink.g, ink.b);
  // At least one pixel wide, or the stem would fade at small sizes: at 16 pixels 0.045 * s is only
  // 0.72.
  const double stem = std::max(1.0, s * 0.045);
  // Two heads joined by a beam.
  const double y = 0.47 * s, r = 0.075 * s;
  const double x1 = 0.37 * s, x2 = 0.61 * s;
  for (double x : {x1, x2}) {
    cairo_save(cr);
    cairo_translate(cr, x, y);
    // The scale stretches the circle into an ellipse 1.25 times as wide as high. Restoring before
    // the fill is fine, because cairo transforms points as they are added to the path and does not
    // save the path with the state.
    cairo_scale(cr, 1.25, 1.0);
    cairo_arc(cr, 0, 0, r, 0, 2 * M_PI);
    cairo_restore(cr);
    cairo_fill(cr);
    // The stem's right edge lines up with the head's right edge, at x + r * 1.25, and it runs down
    // to the head's centre.
    cairo_rectangle(cr, x + r * 1.25 - stem, 0.20 * s, stem, y - 0.20 * s);
    cairo_fill(cr);
  }
  // The beam rises to the right but stays 0.07 * s thick: from 0.20 to 0.27 at the left end, from
  // 0.16 to 0.23 at the right. Its right end therefore covers the top of the second stem, which
  // starts at 0.20.
  cairo_move_to(cr, x1 + r * 1.25 - stem, 0.20 * s);
  cairo_line_to(cr, x2 + r * 1.25, 0.16 * s);
  cairo_line_to(cr, x2 + r * 1.25, 0.16 * s + 0.07 * s);
  cairo_line_to(cr, x1 + r * 1.25 - stem, 0.27 * s);
  cairo_close_path(cr);
  cairo_fill(cr);
}

void DrawFilm(cairo_t* cr, double s, Rgb ink) {
  const double left = 0.27 * s, top = 0.17 * s, width = 0.46 * s, height = 0.36 * s;
  cairo_set_source_rgb(cr, ink.r, ink.g, ink.b);
  cairo_rectangle(cr, left, top, width, height);
  cairo_fill(cr);
  // The frame and the perforations in white.
  cairo_set_source_rgb(cr, 1, 1, 1);
  const double hole = std::max(1.0, 0.05 * s);
  cairo_rectangle(cr, left + 0.11 * s, top + 0.07 * s, width - 0.22 * s, height - 0.14 * s);
  cairo_fill(cr);
  for (int i = 0; i < 4; ++i) {
    // Spreads the four hole centres evenly from 0.04 * s below the top edge to 0.04 * s above the
    // bottom one; half a hole is taken off because a rectangle starts at its corner.
    const double y = top + 0.04 * s + i * (height - 0.08 * s) / 3.0 - hole / 2;
    cairo_rectangle(cr, left + 0.03 * s, y, hole, hole);
    cairo_rectangle(cr, left + width - 0.03 * s - hole, y, hole, hole);
  }
  cairo_fill(cr);
}

void DrawList(cairo_t* cr, double s, Rgb ink) {
  cairo_set_source_rgb(cr, ink.r, ink.g, ink.b);
  const double line = std::max(1.0, 0.055 * s);
  for (int i = 0; i < 3; ++i) {
    const double y = 0.20 * s + i * 0.12 * s;
    cairo_rectangle(cr, 0.27 * s, y, line * 1.2, line);
    // The bullet is 1.2 line heights wide and the bar starts at 2.2, leaving a gap of one line
    // height. The bar ends at 0.73 * s, the same right edge as the film strip.
    cairo_rectangle(cr, 0.27 * s + line * 2.2, y, 0.46 * s - line * 2.2, line);
  }
  cairo_fill(cr);
}

// One icon of `size` pixels, premultiplied ARGB.
cairo_surface_t* Draw(int index, const GroupArt& art, int size) {
  // The caller owns the returned surface and must destroy it.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  const double s = size;
  const Rgb colour = GroupColour(index);
  // One pixel up to size 32, then growing with the icon: 8 pixels at 256.
  const double line = std::max(1.0, s / 32.0);

  PagePath(cr, s);
  cairo_set_source_rgb(cr, 0.98, 0.98, 0.97);
  // Preserving the path lets the stroke below outline the same shape; the stroke then clears it,
  // so the corner starts a fresh path.
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0.42, 0.42, 0.44);
  cairo_set_line_width(cr, line);
  cairo_stroke(cr);
  // The folded corner.
  const double right = 0.83 * s, top = 0.05 * s, fold = 0.22 * s;
  cairo_move_to(cr, right - fold, top);
  cairo_line_to(cr, right - fold, top + fold);
  cairo_line_to(cr, right, top + fold);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0.82, 0.82, 0.84);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0.42, 0.42, 0.44);
  cairo_stroke(cr);

  switch (art.motif) {
    case Motif::Audio:
      DrawNote(cr, s, colour);
      break;
    case Motif::Video:
      DrawFilm(cr, s, colour);
      break;
    case Motif::Playlist:
      DrawList(cr, s, colour);
      break;
  }

  // The band, wider than the page so the name has room.
  const double bandTop = 0.62 * s, bandHeight = 0.27 * s;
  // Drawn after the page and the picture so that it covers the page's outline where it crosses it,
  // from 0.06 to 0.94 of the width against the page's 0.17 to 0.83.
  cairo_rectangle(cr, 0.06 * s, bandTop, 0.88 * s, bandHeight);
  cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
  cairo_fill(cr);
  if (size >= 32) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    double fontSize = bandHeight * 0.78;
    cairo_text_extents_t extents;
    // Shrinks the text by 8 percent a round until it fits 0.82 of the width. The lower limit ends
    // the loop even for a label that never fits: at 32 pixels the size starts at about 6.7 and
    // falls below 4 after seven rounds. Extents always belong to the size last set, so the
    // centring below can use them.
    for (;;) {
      cairo_set_font_size(cr, fontSize);
      cairo_text_extents(cr, art.label, &extents);
      if (extents.width <= 0.82 * s || fontSize < 4) break;
      fontSize *= 0.92;
    }
    cairo_set_source_rgb(cr, 1, 1, 1);
    // Cairo places text by its origin on the baseline, not by the corner of its ink, so the
    // bearings are subtracted to centre the visible glyphs.
    cairo_move_to(cr, (s - extents.width) / 2 - extents.x_bearing,
                  bandTop + (bandHeight - extents.height) / 2 - extents.y_bearing);
    cairo_show_text(cr, art.label);
  }
  cairo_destroy(cr);
  // Pixels reads the surface's memory directly, which cairo allows only after pending drawing has
  // been flushed.
  cairo_surface_flush(surface);
  return surface;
}

// Cairo delivers a PNG in several pieces, so each call appends to the vector passed as the
// closure.
cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

std::vector<std::uint8_t> Png(cairo_surface_t* surface) {
  std::vector<std::uint8_t> bytes;
  cairo_surface_write_to_png_stream(surface, AppendBytes, &bytes);
  return bytes;
}

// Used for image pixels and for palette entries, where a stays 0 and is not read.
struct Pixel {
  std::uint8_t r, g, b, a;
};

// Straight (not premultiplied) pixels, top row first.
std::vector<Pixel> Pixels(cairo_surface_t* surface) {
  // The width stands for the height too, so the surface must be square.
  const int size = cairo_image_surface_get_width(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  std::vector<Pixel> pixels(static_cast<std::size_t>(size) * size);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      std::uint32_t v;
      // Cairo keeps each pixel as a 32-bit number in the machine's byte order, with alpha in the
      // top byte. Copying it into an integer makes the shifts below right on either byte order.
      std::memcpy(&v, data + y * stride + x * 4, 4);
      const std::uint8_t a = v >> 24;
      // Undoes the premultiplication, rounding to nearest: a stored 64 at alpha 128 becomes (16320
      // + 64) / 128 = 128. Alpha 0 yields 0 and avoids dividing by zero.
      auto un = [a](std::uint32_t c) {
        return static_cast<std::uint8_t>(a ? std::min(255u, (c * 255 + a / 2) / a) : 0);
      };
      pixels[y * size + x] = {un((v >> 16) & 0xFF), un((v >> 8) & 0xFF), un(v & 0xFF), a};
    }
  }
  return pixels;
}

// Put16 and Put32 write the low byte first, as icon files require whatever machine runs this.
void Put16(std::vector<std::uint8_t>& out, unsigned v) {
  out.push_back(v & 0xFF);
  out.push_back((v >> 8) & 0xFF);
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// Gives 16 fixed colours for 4 bits and 256 otherwise. Entry 0 must stay black in both, because
// Dib leaves index 0 under transparent pixels.
std::vector<Pixel> Palette(int bits) {
  std::vector<Pixel> palette;
  if (bits == 4) {
    const std::uint8_t vga[16][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                     {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                                     {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                     {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    for (const auto& c : vga) palette.push_back({c[0], c[1], c[2], 0});
    return palette;
  }
  // The colour cube takes 216 entries at index r * 36 + g * 6 + b, in steps of 51: entry 51 is r
  // 1, g 2, b 3, so (51, 102, 153).
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        palette.push_back({static_cast<std::uint8_t>(r * 51), static_cast<std::uint8_t>(g * 51),
                           static_cast<std::uint8_t>(b * 51), 0});
  // Forty greys from 0 to 255 fill entries 216 to 255 and bring the palette to exactly 256.
  for (int i = 0; i < 40; ++i) {
    const auto v = static_cast<std::uint8_t>(i * 255 / 39);
    palette.push_back({v, v, v, 0});
  }
  return palette;
}

// Compares weighted squared distances, with green counting most and blue least, and ignores alpha.
// On a tie the lower index wins: white in the 8-bit palette gives 215, the end of the cube, not
// the grey 255.
int Nearest(const std::vector<Pixel>& palette, Pixel p) {
  int best = 0;
  long bestDistance = -1;
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const long dr = p.r - palette[i].r, dg = p.g - palette[i].g, db = p.b - palette[i].b;
    const long d = dr * dr * 3 + dg * dg * 4 + db * db * 2;
    if (bestDistance < 0 || d < bestDistance) {
      bestDistance = d;
      best = static_cast<int>(i);
    }
  }
  return best;
}

// An icon image in the device-independent bitmap layout: the header with the
// doubled height, the palette, the colour rows bottom-up and the AND mask.
std::vector<std::uint8_t> Dib(cairo_surface_t* surface, int bits) {
  const int size = cairo_image_surface_get_width(surface);
  const std::vector<Pixel> pixels = Pixels(surface);
  // At 32 bits the palette stays empty, so the header's colour count is 0 and no table is written.
  const std::vector<Pixel> palette = bits <= 8 ? Palette(bits) : std::vector<Pixel>();
  std::vector<std::uint8_t> out;
  Put32(out, 40);
  Put32(out, static_cast<std::uint32_t>(size));
  Put32(out, static_cast<std::uint32_t>(size * 2));
  Put16(out, 1);
  Put16(out, static_cast<unsigned>(bits));
  Put32(out, 0);
  // Each row is padded to a multiple of 4 bytes. At 48 pixels and 4 bits a colour row takes 24
  // bytes and a mask row 8 (6 used), so both parts together are 32 * 48 = 1536 bytes.
  const std::uint32_t xorStride = ((size * bits + 31) / 32) * 4;
  const std::uint32_t andStride = ((size + 31) / 32) * 4;
  Put32(out, (xorStride + andStride) * size);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, static_cast<std::uint32_t>(palette.size()));
  Put32(out, 0);
  // Palette entries are stored blue first, with a zero byte at the end.
  for (const Pixel& c : palette) {
    out.push_back(c.b);
    out.push_back(c.g);
    out.push_back(c.r);
    out.push_back(0);
  }
  for (int y = size - 1; y >= 0; --y) {
    // Starting from zeros gives the padding and, in palette images, the black under transparent
    // pixels that the mask relies on to let the background through.
    std::vector<std::uint8_t> row(xorStride, 0);
    for (int x = 0; x < size; ++x) {
      const Pixel p = pixels[y * size + x];
      if (bits == 32) {
        row[x * 4] = p.b;
        row[x * 4 + 1] = p.g;
        row[x * 4 + 2] = p.r;
        row[x * 4 + 3] = p.a;
      } else if (p.a >= 128) {
        const int i = Nearest(palette, p);
        if (bits == 8) {
          row[x] = static_cast<std::uint8_t>(i);
        } else {
          // Two pixels share a byte, the left one in the high half: x = 0 writes i << 4 and x = 1
          // adds i.
          row[x / 2] |= static_cast<std::uint8_t>(x % 2 ? i : i << 4);
        }
      }
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  // A set bit marks a transparent pixel. The limit of 128 must equal the one used for the colours,
  // so that a palette pixel either has a colour or is masked out. The mask is written for 32-bit
  // images too.
  for (int y = size - 1; y >= 0; --y) {
    std::vector<std::uint8_t> row(andStride, 0);
    for (int x = 0; x < size; ++x) {
      // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
      if (pixels[y * size + x].a < 128) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

// What the icon file's directory says of one image; png also chooses between Png and Dib in
// WriteIconFile.
struct Image {
  int size;
  int bits;
  bool png;
};

std::vector<Image> Images(ImageSet set) {
  if (set == ImageSet::A) {
    std::vector<Image> images;
    for (int size : {16, 20, 24, 32, 40, 48, 64, 96, 128, 256}) images.push_back({size, 32, true});
    return images;
  }
  return {{48, 4, false}, {32, 4, false},  {16, 4, false},  {48, 8, false},  {32, 8, false},
          {16, 8, false}, {256, 32, true}, {48, 32, false}, {32, 32, false}, {16, 32, false}};
}

// The settings programs' icon: three sliders on a rounded panel.
cairo_surface_t* DrawSettings(int size) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  const double s = size, r = 0.14 * s;
  const double x = 0.06 * s, y = 0.06 * s, w = 0.88 * s, h = 0.88 * s;
  cairo_new_path(cr);
  // Cairo joins each arc to the end of the one before by a straight line, so four corner arcs,
  // taken clockwise from the top right, give the whole outline.
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0.16, 0.36, 0.62);
  cairo_fill(cr);
  const double knobs[3] = {0.35, 0.68, 0.48};
  for (int i = 0; i < 3; ++i) {
    const double cx = (0.28 + 0.22 * i) * s;
    cairo_set_source_rgb(cr, 0.82, 0.88, 0.96);
    // The two minimums belong together: at 16 pixels the track becomes 1 wide and starts 0.5 left
    // of cx, so it stays centred.
    cairo_rectangle(cr, cx - std::max(0.5, 0.025 * s), 0.18 * s, std::max(1.0, 0.05 * s), 0.64 * s);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1.0, 0.78, 0.25);
    cairo_rectangle(cr, cx - 0.08 * s, (knobs[i] - 0.05) * s, 0.16 * s, 0.10 * s);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  return surface;
}

// Declared ahead because the icon writers that call it come before its definition.
bool WriteImages(const std::string& path, const std::vector<Image>& images,
                 const std::vector<std::vector<std::uint8_t>>& data);

bool WriteSettingsIcon(const std::string& path) {
  std::vector<Image> images;
  std::vector<std::vector<std::uint8_t>> data;
  for (int size : {16, 24, 32, 48, 64}) {
    images.push_back({size, 32, false});
    cairo_surface_t* surface = DrawSettings(size);
    // Dib copies the pixels into its own bytes, so the surface can be destroyed at once.
    data.push_back(Dib(surface, 32));
    cairo_surface_destroy(surface);
  }
  return WriteImages(path, images, data);
}

// The player's icon: a play triangle and the sound it makes on a rounded
// square; the second edition's in warm colours.
cairo_surface_t* DrawPlayer(int size, bool second) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  const double s = size, r = 0.2 * s;
  const double x = 0.04 * s, y = 0.04 * s, w = 0.92 * s, h = 0.92 * s;
  cairo_new_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
  cairo_pattern_t* fill = cairo_pattern_create_linear(0, y, 0, y + h);
  const Rgb top = second ? Rgb{0.96, 0.55, 0.18} : Rgb{0.20, 0.52, 0.92};
  const Rgb bottom = second ? Rgb{0.78, 0.22, 0.12} : Rgb{0.10, 0.22, 0.60};
  cairo_pattern_add_color_stop_rgb(fill, 0, top.r, top.g, top.b);
  cairo_pattern_add_color_stop_rgb(fill, 1, bottom.r, bottom.g, bottom.b);
  cairo_set_source(cr, fill);
  cairo_fill(cr);
  // The context holds its own reference to the pattern, so this only gives up ours.
  cairo_pattern_destroy(fill);
  // Below 24 pixels the waves would blur into the triangle.
  const bool waves = size >= 24;
  // Without waves the triangle moves to the right and grows: at 16 pixels it is centred near 8.6
  // with a half height of 4.2.
  const double cx = waves ? 0.40 * s : 0.54 * s, cy = 0.5 * s, half = waves ? 0.22 * s : 0.26 * s;
  cairo_new_path(cr);
  cairo_move_to(cr, cx - half * 0.8, cy - half);
  cairo_line_to(cr, cx + half * 0.95, cy);
  cairo_line_to(cr, cx - half * 0.8, cy + half);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_fill(cr);
  if (waves) {
    cairo_set_line_width(cr, 0.055 * s);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int i = 0; i < 2; ++i) {
      // Both arcs share a centre, with radii 0.16 and 0.27 of the side; the outer one is drawn
      // fainter.
      const double radius = (0.16 + 0.11 * i) * s;
      cairo_new_path(cr);
      cairo_arc(cr, 0.52 * s, cy, radius, -M_PI / 4.2, M_PI / 4.2);
      cairo_set_source_rgba(cr, 1, 1, 1, i ? 0.7 : 0.9);
      cairo_stroke(cr);
    }
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  return surface;
}

bool WritePlayerIcon(const std::string& path, bool second) {
  std::vector<Image> images;
  std::vector<std::vector<std::uint8_t>> data;
  for (int size : {16, 20, 24, 32, 40, 48, 64, 96, 128, 256}) {
    images.push_back({size, 32, true});
    cairo_surface_t* surface = DrawPlayer(size, second);
    data.push_back(Png(surface));
    cairo_surface_destroy(surface);
  }
  return WriteImages(path, images, data);
}

bool WriteIconFile(const std::string& path, int index, const GroupArt& art) {
  const std::vector<Image> images = Images(art.set);
  std::vector<std::vector<std::uint8_t>> data;
  // Every entry is drawn anew at its own size instead of scaled, so the label and the minimum
  // widths suit each size.
  for (const Image& image : images) {
    cairo_surface_t* surface = Draw(index, art, image.size);
    data.push_back(image.png ? Png(surface) : Dib(surface, image.bits));
    cairo_surface_destroy(surface);
  }
  return WriteImages(path, images, data);
}

// Images and data must have the same length and order, since entry i describes data[i]. The file
// is a 6-byte header, a 16-byte entry per image, then the image bytes.
bool WriteImages(const std::string& path, const std::vector<Image>& images,
                 const std::vector<std::vector<std::uint8_t>>& data) {
  std::vector<std::uint8_t> file;
  Put16(file, 0);
  Put16(file, 1);
  Put16(file, static_cast<unsigned>(images.size()));
  // The first image follows the directory: with ten images it begins at 6 + 160 = 166.
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    // Width and height have one byte each, and the format writes 256 as 0, which the mask
    // produces.
    file.push_back(static_cast<std::uint8_t>(images[i].size & 0xFF));
    file.push_back(static_cast<std::uint8_t>(images[i].size & 0xFF));
    // The colour count is also one byte, so 256 colours are given as 0, like images without a
    // palette.
    file.push_back(static_cast<std::uint8_t>(images[i].bits == 4 ? 16 : 0));
    file.push_back(0);
    Put16(file, 1);
    Put16(file, static_cast<unsigned>(images[i].bits));
    Put32(file, static_cast<std::uint32_t>(data[i].size()));
    Put32(file, offset);
    offset += static_cast<std::uint32_t>(data[i].size());
  }
  // Must follow the order of the loop above, or the offsets would point at the wrong images.
  for (const auto& d : data) file.insert(file.end(), d.begin(), d.end());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  // A file that could not be opened also ends up here as false, because the stream stays in its
  // failed state.
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  // An option counts only when a file name follows it. Three arguments with an unknown option fall
  // through to the usage text and exit code 2.
  const std::string option = argc == 3 ? argv[1] : "";
  if (option == "--settings" || option == "--player" || option == "--player2") {
    if (option == "--settings" ? WriteSettingsIcon(argv[2]) : WritePlayerIcon(argv[2], option == "--player2")) return 0;
    std::fprintf(stderr, "qmv_icon_art: cannot write %s\n", argv[2]);
    return 1;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: qmv_icon_art <output folder> | --settings|--player|--player2 <icon file>\n");
    return 2;
  }
  // The folder must already exist, since opening a file does not create it. The first failure ends
  // the run with 1, and icons written before it stay in place.
  for (int i = 0; i < qmv::icons::kGroupCount; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/group%02d.ico", i);
    if (!WriteIconFile(std::string(argv[1]) + name, i, qmv::icons::kGroupArt[i])) {
      std::fprintf(stderr, "qmv_icon_art: cannot write %s%s\n", argv[1], name);
      return 1;
    }
  }
  return 0;
}
