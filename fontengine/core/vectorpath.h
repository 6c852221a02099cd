#pragma once
// A vector path being built: the five operations outline drawing needs, in pixel coordinates
// (single precision). A drawing target supplies its own form; TRecordedPath keeps the commands in
// memory (tests, measurements, targets without a path object of their own).
#include <array>
#include <cstdint>
#include <vector>

#include "fontengine/core/fontdatatypes.h"

namespace vm::fe {

class IVectorPath {
 public:
  virtual ~IVectorPath() = default;
  virtual void MoveTo(TPointF aPoint) = 0;
  virtual void LineTo(TPointF aPoint) = 0;
  virtual void QuadTo(TPointF aControl, TPointF aEnd) = 0;
  virtual void CubicTo(TPointF aControl1, TPointF aControl2, TPointF aEnd) = 0;
  virtual void ClosePath() = 0;
  virtual bool Empty() const = 0;
};

enum TPathCommandKind : uint8_t { pcMoveTo, pcLineTo, pcQuadTo, pcCubicTo, pcClose };

struct TPathCommand {
  TPathCommandKind Kind = pcMoveTo;
  std::array<TPointF, 3> Points{};  // the control points, then the end point
  bool operator==(const TPathCommand&) const = default;
};

class TRecordedPath final : public IVectorPath {
 public:
  void MoveTo(TPointF aPoint) override { Commands.push_back({pcMoveTo, {aPoint}}); }
  void LineTo(TPointF aPoint) override { Commands.push_back({pcLineTo, {aPoint}}); }
  void QuadTo(TPointF aControl, TPointF aEnd) override { Commands.push_back({pcQuadTo, {aControl, aEnd}}); }
  void CubicTo(TPointF aControl1, TPointF aControl2, TPointF aEnd) override {
    Commands.push_back({pcCubicTo, {aControl1, aControl2, aEnd}});
  }
  void ClosePath() override { Commands.push_back({pcClose, {}}); }
  bool Empty() const override { return Commands.empty(); }

  // Replays the commands into another path.
  void ReplayInto(IVectorPath& aPath) const;
  // The signed area enclosed by the subpaths (each closed back to its start), exact for lines
  // and curves (Green's theorem); positive when counter-clockwise in a y-up system.
  double SignedArea() const;

  std::vector<TPathCommand> Commands;
};

}  // namespace vm::fe
