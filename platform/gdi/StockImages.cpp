// The system icons and cursors, drawn from a few shapes on a 32-unit grid:
// each pixel is sampled 4x4 times, so edges are smooth at any size.
#include "platform/gdi/StockImages.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace qmv::platform::gdi {
namespace {

struct Pt {
  double x, y;
};

// True where a point of the 32-unit grid lies inside the shape.
using Shape = std::function<bool(double, double)>;

Shape Circle(double cx, double cy, double r) {
  return [=](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; };
}

// A line from a to b with round ends, r thick on each side.
Shape Capsule(Pt a, Pt b, double r) {
  return [=](double x, double y) {
    double dx = b.x - a.x, dy = b.y - a.y;
    double length2 = dx * dx + dy * dy;
    double t = length2 > 0 ? std::clamp(((x - a.x) * dx + (y - a.y) * dy) / length2, 0.0, 1.0) : 0.0;
    double px = a.x + t * dx - x, py = a.y + t * dy - y;
    return px * px + py * py <= r * r;
  };
}

Shape Polygon(std::vector<Pt> points) {
  return [points = std::move(points)](double x, double y) {
    bool inside = false;
    for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
      const Pt &a = points[i], &b = points[j];
      if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) inside = !inside;
    }
    return inside;
  };
}

Shape Rect(double left, double top, double right, double bottom) {
  return [=](double x, double y) { return x >= left && x < right && y >= top && y < bottom; };
}

class Canvas {
 public:
  explicit Canvas(int size) : m_size(size), m_scale(size / 32.0) {
    m_image.width = m_image.height = size;
    m_image.hasAlpha = true;
    m_image.pixels.assign(static_cast<size_t>(size) * size, 0);
  }

  void Fill(const Shape& shape, std::uint32_t rgb) {
    for (int y = 0; y < m_size; ++y) {
      for (int x = 0; x < m_size; ++x) {
        int hits = 0;
        for (int sy = 0; sy < 4; ++sy)
          for (int sx = 0; sx < 4; ++sx) hits += shape((x + (sx + 0.5) / 4) / m_scale, (y + (sy + 0.5) / 4) / m_scale);
        if (hits) Over(m_image.pixels[static_cast<size_t>(y) * m_size + x], rgb, hits / 16.0);
      }
    }
  }

  // A polygon filled, then its edges drawn over it.
  void Outlined(const std::vector<Pt>& points, std::uint32_t fill, std::uint32_t line, double r) {
    Fill(Polygon(points), fill);
    for (size_t i = 0; i < points.size(); ++i) Fill(Capsule(points[i], points[(i + 1) % points.size()], r), line);
  }

  DecodedImage Take() { return std::move(m_image); }

 private:
  static void Over(std::uint32_t& d, std::uint32_t rgb, double a) {
    double da = (d >> 24) / 255.0;
    double oa = a + da * (1 - a);
    std::uint32_t out = static_cast<std::uint32_t>(std::lround(oa * 255)) << 24;
    for (int shift = 0; shift < 24; shift += 8) {
      double s = (rgb >> shift) & 0xFF, t = (d >> shift) & 0xFF;
      out |= static_cast<std::uint32_t>(std::lround((s * a + t * da * (1 - a)) / oa)) << shift;
    }
    d = out;
  }

  int m_size;
  double m_scale;
  DecodedImage m_image;
};

constexpr std::uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000;
constexpr std::uint32_t kRed = 0xD93025, kBlue = 0x1E6FD9, kAmber = 0xF2B01E, kAmberDark = 0xA86F00;

// A question mark of stroke r: an arc over the top, a stem and a dot.
void QuestionMark(Canvas& c, Pt centre, double radius, double r, std::uint32_t colour) {
  const double pi = 3.14159265358979323846;
  Pt previous{centre.x - radius, centre.y};
  for (int i = 1; i <= 12; ++i) {
    double angle = -pi + i * (pi + 0.75) / 12;
    Pt next{centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)};
    c.Fill(Capsule(previous, next, r), colour);
    previous = next;
  }
  c.Fill(Capsule(previous, {centre.x, centre.y + radius + 1.5}, r), colour);
  c.Fill(Circle(centre.x, centre.y + radius + 5.5, r * 1.1), colour);
}

const std::vector<Pt> kArrow = {{1, 1}, {1, 23}, {6.5, 18}, {10, 26.5}, {13.5, 25}, {10, 16.8}, {17, 16.8}};

void Arrow(Canvas& c) { c.Outlined(kArrow, kWhite, kBlack, 0.75); }

void Hourglass(Canvas& c, double left, double top, double scale) {
  auto at = [&](double x, double y) { return Pt{left + x * scale, top + y * scale}; };
  c.Outlined({at(0, 0), at(14, 0), at(7, 13)}, kWhite, kBlack, 0.75 * scale);
  c.Outlined({at(7, 13), at(14, 26), at(0, 26)}, kWhite, kBlack, 0.75 * scale);
  c.Fill(Polygon({at(3, 24), at(11, 24), at(7, 18)}), kBlack);
}

// A two-headed arrow through the centre, turned by `degrees`.
std::vector<Pt> DoubleArrow(double degrees) {
  const std::vector<Pt> flat = {{-13, 0}, {-7, -6}, {-7, -2}, {7, -2}, {7, -6},
                                {13, 0},  {7, 6},   {7, 2},   {-7, 2}, {-7, 6}};
  double a = degrees * 3.14159265358979323846 / 180, cs = std::cos(a), sn = std::sin(a);
  std::vector<Pt> out;
  for (const Pt& p : flat) out.push_back({16 + p.x * cs - p.y * sn, 16 + p.x * sn + p.y * cs});
  return out;
}

}  // namespace

bool DrawStockIcon(unsigned id, int size, StockImage& out) {
  if (size <= 0 || size > 256) return false;
  Canvas c(size);
  switch (id) {
    case 32512:  // IDI_APPLICATION
    case 32517:  // IDI_WINLOGO
      c.Fill(Rect(3, 5, 29, 27), 0x5A5A5A);
      c.Fill(Rect(4, 6, 28, 26), kWhite);
      c.Fill(Rect(4, 6, 28, 11), 0x2B6CC4);
      break;
    case 32513:  // IDI_ERROR
      c.Fill(Circle(16, 16, 14.5), kRed);
      c.Fill(Capsule({11, 11}, {21, 21}, 2), kWhite);
      c.Fill(Capsule({21, 11}, {11, 21}, 2), kWhite);
      break;
    case 32514:  // IDI_QUESTION
      c.Fill(Circle(16, 16, 14.5), kBlue);
      QuestionMark(c, {16, 11.5}, 4.5, 1.8, kWhite);
      break;
    case 32515:  // IDI_WARNING
      c.Outlined({{16, 2.5}, {30.5, 28.5}, {1.5, 28.5}}, kAmber, kAmberDark, 0.8);
      c.Fill(Capsule({16, 10.5}, {16, 19}, 1.9), kBlack);
      c.Fill(Circle(16, 24, 2), kBlack);
      break;
    case 32516:  // IDI_INFORMATION
      c.Fill(Circle(16, 16, 14.5), kBlue);
      c.Fill(Circle(16, 9.5, 2.2), kWhite);
      c.Fill(Capsule({16, 14.5}, {16, 23.5}, 2), kWhite);
      break;
    case 32518:  // IDI_SHIELD
      c.Fill(Polygon({{16, 2}, {28, 6}, {27, 17}, {16, 30}, {5, 17}, {4, 6}}), 0x2B6CC4);
      c.Fill(Polygon({{16, 2.8}, {27.2, 6.6}, {26.7, 16}, {16, 16}}), 0xF5C518);
      c.Fill(Polygon({{16, 16}, {16, 28.8}, {5.6, 16.8}, {5.3, 16}}), 0xF5C518);
      break;
    default:
      return false;
  }
  out.image = c.Take();
  out.hotspotX = out.hotspotY = size / 2;
  return true;
}

bool DrawStockCursor(unsigned id, int size, StockImage& out) {
  if (size <= 0 || size > 256) return false;
  Canvas c(size);
  Pt hotspot{16, 16};
  switch (id) {
    case 32512:  // IDC_ARROW
    case 32641:  // the old IDC_ICON
      Arrow(c);
      hotspot = {1, 1};
      break;
    case 32513:  // IDC_IBEAM
      for (double r : {1.7, 0.8}) {
        std::uint32_t colour = r > 1 ? kWhite : kBlack;
        c.Fill(Capsule({16, 5}, {16, 27}, r), colour);
        c.Fill(Capsule({12, 4}, {20, 4}, r), colour);
        c.Fill(Capsule({12, 28}, {20, 28}, r), colour);
      }
      break;
    case 32514:  // IDC_WAIT
      Hourglass(c, 9, 3, 1.0);
      break;
    case 32515:  // IDC_CROSS
      for (double r : {1.7, 0.8}) {
        c.Fill(Capsule({16, 3}, {16, 29}, r), r > 1 ? kWhite : kBlack);
        c.Fill(Capsule({3, 16}, {29, 16}, r), r > 1 ? kWhite : kBlack);
      }
      break;
    case 32516:  // IDC_UPARROW
      c.Outlined({{16, 2}, {24, 12}, {19, 12}, {19, 29}, {13, 29}, {13, 12}, {8, 12}}, kWhite, kBlack, 0.75);
      hotspot = {16, 2};
      break;
    case 32642:  // IDC_SIZENWSE
      c.Outlined(DoubleArrow(45), kWhite, kBlack, 0.75);
      break;
    case 32643:  // IDC_SIZENESW
      c.Outlined(DoubleArrow(-45), kWhite, kBlack, 0.75);
      break;
    case 32644:  // IDC_SIZEWE
      c.Outlined(DoubleArrow(0), kWhite, kBlack, 0.75);
      break;
    case 32645:  // IDC_SIZENS
      c.Outlined(DoubleArrow(90), kWhite, kBlack, 0.75);
      break;
    case 32640:  // the old IDC_SIZE
    case 32646:  // IDC_SIZEALL
      c.Outlined(DoubleArrow(0), kWhite, kBlack, 0.75);
      c.Outlined(DoubleArrow(90), kWhite, kBlack, 0.75);
      // Where the bars cross, neither outline shows.
      c.Fill(Rect(14.8, 9, 17.2, 23), kWhite);
      c.Fill(Rect(9, 14.8, 23, 17.2), kWhite);
      break;
    case 32648:  // IDC_NO
      c.Fill(Circle(16, 16, 13), kWhite);
      c.Fill(Circle(16, 16, 11.5), kRed);
      c.Fill(Circle(16, 16, 8.5), kWhite);
      c.Fill(Capsule({9.5, 9.5}, {22.5, 22.5}, 1.6), kRed);
      break;
    case 32649:  // IDC_HAND
      c.Fill(Capsule({12, 4}, {12, 17}, 3.4), kBlack);
      c.Fill(Capsule({15, 21}, {20, 21}, 7.2), kBlack);
      c.Fill(Capsule({12, 4}, {12, 17}, 2.4), kWhite);
      c.Fill(Capsule({15, 21}, {20, 21}, 6.2), kWhite);
      hotspot = {12, 1};
      break;
    case 32650:  // IDC_APPSTARTING
      Arrow(c);
      Hourglass(c, 19, 16, 0.55);
      hotspot = {1, 1};
      break;
    case 32651:  // IDC_HELP
      Arrow(c);
      QuestionMark(c, {24, 8}, 3.5, 1.4, kBlack);
      hotspot = {1, 1};
      break;
    default:
      return false;
  }
  out.image = c.Take();
  out.hotspotX = static_cast<int>(hotspot.x * size / 32);
  out.hotspotY = static_cast<int>(hotspot.y * size / 32);
  return true;
}

}  // namespace qmv::platform::gdi
