#pragma once
// The glyph outlines that fixtures/make_glyph_oracle.py extracted with fontTools, with the
// figures fontTools' pens gave for them (areas, perimeters, boxes, inside grid, SVG path).

#include <filesystem>
#include <fstream>
#include <istream>
#include <sstream>
#include <string>
#include <vector>

#include "fontengine/outlines/outlinecontours.h"

namespace vm::fe::oracle {

struct Glyph {
  std::string font, name;
  TBezierCurve kind = bcQuadraticTTF;
  std::vector<std::vector<TTrueTypePoint>> contours;
  std::vector<double> areas, perimeters;
  double bounds[4] = {}, cbounds[4] = {};
  int grid = 0;
  std::string bits, svg;
};

// Glyph records as fixtures/glyph_oracle.txt holds them (fixtures/shapely_oracle.py prints the
// outline part of them for any font).
inline std::vector<Glyph> LoadGlyphs(std::istream& in) {
  std::vector<Glyph> out;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string key;
    s >> key;
    if (key == "glyph") {
      out.emplace_back();
      std::string kind;
      s >> out.back().font >> out.back().name >> kind;
      out.back().kind = kind == "c" ? bcCubicCFF : bcQuadraticTTF;
    } else if (key == "contour") {
      int n = 0;
      s >> n;
      std::vector<TTrueTypePoint> pts;
      for (int i = 0; i < n && std::getline(in, line); ++i) {
        std::istringstream ps(line);
        int on;
        double x, y;
        ps >> on >> x >> y;
        pts.emplace_back(TCoordinatePoint{x, y}, on != 0);
      }
      out.back().contours.push_back(pts);
    } else if (key == "area" || key == "perimeter") {
      int i;
      double v;
      s >> i >> v;
      (key == "area" ? out.back().areas : out.back().perimeters).push_back(v);
    } else if (key == "bounds") {
      for (double& v : out.back().bounds) s >> v;
    } else if (key == "cbounds") {
      for (double& v : out.back().cbounds) s >> v;
    } else if (key == "grid") {
      s >> out.back().grid >> out.back().bits;
    } else if (key == "svg") {
      std::getline(s >> std::ws, out.back().svg);
    }
  }
  return out;
}

inline std::vector<Glyph> LoadGlyphs() {
  std::ifstream in(std::filesystem::path(__FILE__).parent_path() / "fixtures" / "glyph_oracle.txt");
  return LoadGlyphs(in);
}

}  // namespace vm::fe::oracle
