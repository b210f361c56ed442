// The glass renderer piece by piece: the model, the edge scan, the spans, the face shifts
// and the row pass with its restores, on the fixture screen.
#include "scenes/glass_cubes.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "machine/machine.h"
#include "tests/scenes/glass_fixture.h"
#include "tests/support/harness.h"

namespace {

// Hue 14 at shade 14. The fixture uses only hues 0 to 11, so no plain or glass pixel can equal
// this value, and a column that still shows it was not written.
constexpr std::uint8_t Marker = 0xEE;

// Each test sets global edge, shift or point tables, runs one renderer step and compares
// VideoMemory with colours worked out from ScreenBuffer. Those tables outlive a test, so SetUp
// resets them each time.
class Glass : public testing::Test {
 protected:
  void SetUp() override {
    // The order matters: the fixture takes its ScreenBuffer block from the booted machine, and
    // TearDown gives it back before the shutdown.
    BootVirtualMachine();
    BuildGlassFixture();
    ResetGlassState();
  }
  void TearDown() override {
    ReleaseGlassFixture();
    platform::Shutdown();
  }

  struct Edge {
    ScreenPoint from, to;
    std::uint8_t faceA, faceB;
  };
  // Puts the edges in CubeEdges 0.. with their ends as ProjectedPoints; returns the last
  // edge's number.
  static std::uint8_t SetEdges(const std::vector<Edge>& edges) {
    for (size_t i = 0; i < edges.size(); ++i) {
      ProjectedPoints[2 * i] = edges[i].from;
      ProjectedPoints[2 * i + 1] = edges[i].to;
      CubeEdges[i] = {static_cast<std::uint8_t>(2 * i), static_cast<std::uint8_t>(2 * i + 1),
                      edges[i].faceA, edges[i].faceB};
    }
    return static_cast<std::uint8_t>(edges.size() - 1);
  }
  // Two vertical edges at columns left and right from row top down to row bottom.
  static std::vector<Edge> Box(std::int16_t left, std::int16_t right, std::int16_t top,
                               std::int16_t bottom, std::uint8_t faceA = 6,
                               std::uint8_t faceB = 7) {
    return {{{left, top}, {left, bottom}, faceA, faceB},
            {{right, top}, {right, bottom}, faceA, faceB}};
  }
  // Draws one complete frame from edge 0 on. State is not reset here, so a second call in the same
  // test counts as a later frame and sees the crossings of the first.
  static void Frame(const std::vector<Edge>& edges) { DrawGlassObject(0, SetEdges(edges)); }

  // Touches video memory only. ScreenBuffer keeps the hues, so the expected colours stay valid.
  static void FillScreen(std::uint8_t value) {
    for (int i = 0; i < 64000; ++i) VideoMemory[i] = value;
  }
  // What a glass run that starts at column `start` of row y shows at column x.
  static std::uint8_t GlassPixel(int y, int start, int x, std::uint16_t shift, int shade) {
    const auto source = static_cast<std::uint16_t>(320 * y + start + shift) & 0xFFFE;
    return static_cast<std::uint8_t>((ScreenBuffer[source + (x - start)] << 4) | shade);
  }
  static std::uint8_t Plain(int y, int x) {
    return PlainPixel(static_cast<std::uint16_t>(320 * y + x));
  }
  static std::uint8_t Shown(int y, int x) { return VideoMemory[320 * y + x]; }

  // Checks columns [from, to] of row y against what(x).
  template <class What>
  static void ExpectColumns(int y, int from, int to, What what, const char* name) {
    for (int x = from; x <= to; ++x) {
      ASSERT_EQ(Shown(y, x), what(x)) << name << " at row " << y << " column " << x;
    }
  }
  // Means something only after FillScreen(Marker), since the fixture starts with the picture on
  // the screen.
  static void ExpectRowUntouched(int y) {
    ExpectColumns(
        y, 0, 319, [](int) { return Marker; }, "untouched");
  }
};

// The row pass toggles a face at every crossing, so an outline with a gap would leave the face
// switched on past its edge. Four edges with each corner used exactly twice make the closed
// outline.
TEST_F(Glass, ModelGivesEachFaceAClosedOutlineOnItsSideOfTheCube) {
  EXPECT_EQ(ObjectPoints[1].x, 2.1f);
  EXPECT_EQ(ObjectPoints[1].z, -2.1f);
  EXPECT_EQ(ObjectPoints[14].x, 2.7f);
  EXPECT_EQ(ObjectPoints[14].y, -2.7f);
  EXPECT_EQ(ObjectPoints[14].z, 2.7f);
  const std::uint8_t tints[12] = {3, 3, 1, 1, 2, 2, 3, 3, 1, 1, 2, 2};
  for (int f = 0; f < 12; ++f) EXPECT_EQ(FaceTint[f], tints[f]);
  // Face 6 is z = -a, 7 z = +a, 8 x = -a, 9 x = +a, 10 y = +a, 11 y = -a.
  auto onSide = [](const Vec3& p, int face) {
    const float c[3] = {p.x, p.y, p.z};
    const int axis[6] = {2, 2, 0, 0, 1, 1};
    const bool plus[6] = {false, true, false, true, true, false};
    return (c[axis[face - 6]] > 0) == plus[face - 6];
  };
  for (int cube = 0; cube < 2; ++cube) {
    for (int face = 6; face <= 11; ++face) {
      int edges = 0, uses[16] = {};
      // Cube A owns edges 0 to 11 and points 0 to 7, cube B edges 12 to 23 and points 8 to 15.
      // Both use the same face numbers 6 to 11.
      for (int e = 12 * cube; e < 12 * cube + 12; ++e) {
        const CubeEdge& edge = CubeEdges[e];
        ASSERT_LT(edge.FaceA, 12);
        ASSERT_LT(edge.FaceB, 12);
        if (edge.FaceA != face && edge.FaceB != face) continue;
        ++edges;
        for (int p : {edge.P0, edge.P1}) {
          ASSERT_EQ(p / 8, cube) << "edge " << e;
          ++uses[p];
          EXPECT_TRUE(onSide(ObjectPoints[p], face)) << "edge " << e << " face " << face;
        }
      }
      EXPECT_EQ(edges, 4) << "cube " << cube << " face " << face;
      for (int p = 0; p < 16; ++p) EXPECT_TRUE(uses[p] == 0 || uses[p] == 2) << "point " << p;
    }
  }
  EXPECT_EQ(CubeEdges[22].P0, 10);
  EXPECT_EQ(CubeEdges[22].P1, 14);
  // The loop above treats FaceA and FaceB alike, so their order is pinned here. It matters for the
  // shifts: face 11 of cube B is expected to take its shift from point 10, this edge's P0.
  EXPECT_EQ(CubeEdges[22].FaceA, 11);
  EXPECT_EQ(CubeEdges[22].FaceB, 9);
}

TEST_F(Glass, EdgeScanCoversTheRowsBelowTheUpperEndDownToTheLowerEnd) {
  struct Case {
    const char* name;
    ScreenPoint from, to;
    std::vector<std::pair<int, int>> crossings;  // row, column
  };
  // The upper end's column appears one row below it, and the lower end's column is never reached.
  // In the truncation case the slope is -3/9, so three steps lead from 10 at row 1 to exactly 9 at
  // row 4. A step cut towards zero stops just above 9 and gives 9; one rounded down would give 8.
  // Rows are clipped to 0 to 199, columns clamped to 0 to 319.
  const Case cases[] = {
      {"same row", {10, 50}, {90, 50}, {}},
      {"rows 10 to 14", {100, 10}, {108, 14}, {{11, 100}, {12, 102}, {13, 104}, {14, 106}}},
      {"rows 14 to 10", {108, 14}, {100, 10}, {{11, 100}, {12, 102}, {13, 104}, {14, 106}}},
      {"from above the screen", {0, -5}, {80, 3}, {{0, 40}, {1, 50}, {2, 60}, {3, 70}}},
      {"below the screen", {5, 197}, {5, 202}, {{198, 5}, {199, 5}}},
      {"step truncated towards zero",
       {10, 0},
       {7, 9},
       {{1, 10}, {2, 9}, {3, 9}, {4, 9}, {5, 8}, {6, 8}, {7, 8}, {8, 7}, {9, 7}}},
      {"left of the screen", {-20, 30}, {-20, 32}, {{31, 0}, {32, 0}}},
      {"right of the screen", {400, 30}, {400, 32}, {{31, 319}, {32, 319}}},
  };
  for (const Case& c : cases) {
    ResetGlassState();
    SetEdges({{c.from, c.to, 9, 11}});
    ScanGlassEdges(0, 0);
    std::vector<std::pair<int, int>> got;
    for (int r = 0; r < 200; ++r) {
      for (int k = 0; k < CrossingCount[r]; ++k) {
        got.push_back({r, Crossings[r][k].X});
        EXPECT_EQ(Crossings[r][k].FaceA, 9) << c.name;
        EXPECT_EQ(Crossings[r][k].FaceB, 11) << c.name;
      }
    }
    EXPECT_EQ(got, c.crossings) << c.name;
  }
}

TEST_F(Glass, EdgeScanFillsSlotsInEdgeOrderAndStartsAfreshEachFrame) {
  const std::uint8_t last = SetEdges({{{50, 0}, {50, 3}, 6, 8}, {{20, 1}, {20, 2}, 7, 9}});
  // A stale count in a row that neither edge touches, which the scan has to clear.
  CrossingCount[100] = 5;
  ScanGlassEdges(0, last);
  EXPECT_EQ(CrossingCount[100], 0);
  EXPECT_EQ(CrossingCount[1], 1);
  ASSERT_EQ(CrossingCount[2], 2);
  // Column 50 stays ahead of column 20: the scan does not sort by column.
  EXPECT_EQ(Crossings[2][0].X, 50);
  EXPECT_EQ(Crossings[2][1].X, 20);
  EXPECT_EQ(Crossings[2][1].FaceA, 7);
}

TEST_F(Glass, GlassSpanReadsFromAnEvenSourceAndWrapsAt64K) {
  FillScreen(Marker);
  // The odd offset 1001 reads from 1000. Shade 5 is the picture's own, so PlainPixel can give the
  // expected values.
  DrawGlassSpan(1001, 3, 0, 5);
  EXPECT_EQ(VideoMemory[1000], Marker);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(VideoMemory[1001 + i], PlainPixel(1000 + i)) << i;
  EXPECT_EQ(VideoMemory[1004], Marker);

  // A length of zero must write nothing.
  DrawGlassSpan(2000, 0, 0, 5);
  EXPECT_EQ(VideoMemory[2000], Marker);

  // Only the low four bits of a hue byte survive the shift.
  ScreenBuffer[65534] = 0x3A;
  ScreenBuffer[65535] = 0x07;
  ScreenBuffer[0] = 0x0C;
  // 1000 + 64534 = 65534, the last two bytes of the 64K range, so the third pixel has to come from
  // offset 0. The first is 0x3A shifted to 0x3A0, cut to 0xA0, with shade 9 added.
  DrawGlassSpan(1000, 4, 64534, 9);  // source 65534, 65535, 0, 1
  EXPECT_EQ(VideoMemory[1000], 0xA9);
  EXPECT_EQ(VideoMemory[1001], 0x79);
  EXPECT_EQ(VideoMemory[1002], 0xC9);
  EXPECT_EQ(VideoMemory[1003], ((ScreenBuffer[1] << 4) | 9) & 0xFF);
  EXPECT_EQ(VideoMemory[1004], Marker);
}

TEST_F(Glass, SpansOfEveryLengthWriteExactlyTheirPixels) {
  // A span is written in masked or overlapping 16-byte pieces, or 8- and 4-byte ones near
  // the block's end: every length from 0 to 70 at an odd offset, and at the last offsets
  // of the block, with every hue byte distinct, and a shade past 15 whose high bits mix
  // with the hue's. Nothing after the span changes.
  for (int i = 0; i < 65536; ++i) ScreenBuffer[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  auto fill = [] { std::fill(VideoMemory.Base(), VideoMemory.Base() + 65536, Marker); };
  auto check = [](int offset, int count, auto expected) {
    ASSERT_EQ(VideoMemory[offset - 1], Marker) << count;  // offsets from 1: no wrap here
    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(VideoMemory[offset + i], expected(i)) << "length " << count << ", pixel " << i;
    }
    for (int i = offset + count; i < std::min(offset + count + 16, 65536); ++i) {
      ASSERT_EQ(VideoMemory[i], Marker) << "length " << count << ", past it " << i;
    }
  };
  for (std::uint16_t count = 0; count <= 70; ++count) {
    for (const int offset : {3001, 65536 - count}) {
      for (const std::uint8_t shade : {std::uint8_t{9}, std::uint8_t{250}}) {
        fill();
        DrawGlassSpan(static_cast<std::uint16_t>(offset), count, 322, shade);
        const int source = (offset + 322) & 0xFFFE;
        check(offset, count, [&](int i) {
          return static_cast<std::uint8_t>((ScreenBuffer[(source + i) & 0xFFFF] << 4) | shade);
        });
      }
      fill();
      DrawPlainSpan(static_cast<std::uint16_t>(offset), count);
      check(offset, count, [&](int i) { return PlainPixel(offset + i); });
    }
  }
}

TEST_F(Glass, PlainSpanRestoresThePictureAtOddOffsetsToo) {
  FillScreen(Marker);
  DrawPlainSpan(1001, 5);
  EXPECT_EQ(VideoMemory[1000], Marker);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(VideoMemory[1001 + i], PlainPixel(1001 + i)) << i;
  EXPECT_EQ(VideoMemory[1006], Marker);
}

// A face's shift is x + 320 * y of a projected point, modulo 64K, read before the same call
// projects the cube anew. Point 3 holds (31, 0) and gives 31; point 1 holds (11, -2) and gives
// -629, which is 64907.
TEST_F(Glass, FaceShiftsComeFromThePreviousProjection) {
  for (int i = 0; i < 16; ++i) {
    ProjectedPoints[i] = {static_cast<std::int16_t>(10 * i + 1), static_cast<std::int16_t>(i - 3)};
  }
  auto shiftOf = [](int point) {
    return static_cast<std::uint16_t>(10 * point + 1 + 320 * (point - 3));
  };
  ObjectAngles = {0, 0, 0};
  ObjectOffset = {0, 0, 0};
  PrepareCubeA();
  // The last edge naming a face as its FaceA gives the shift; face 10 is never a FaceA.
  const std::pair<int, int> faceToPoint[] = {{6, 3}, {7, 7}, {8, 3}, {9, 1}, {11, 2}};
  for (auto [face, point] : faceToPoint) EXPECT_EQ(FaceShift[face], shiftOf(point)) << face;
  // Still the zero from ResetGlassState, as no edge writes it.
  EXPECT_EQ(FaceShift[10], 0);
  // Point 0, (-2.1, 2.1, -2.1), is now projected: 110 * -2.1 / 3.9 = -59.2, 210 / 3.9 = 53.8.
  EXPECT_EQ(ProjectedPoints[0].x, 101);
  // Added to the screen's middle (160, 100), the offsets give 100.8 and 153.8, so the projection
  // rounds to the nearest pixel.
  EXPECT_EQ(ProjectedPoints[0].y, 154);
  EXPECT_EQ(ProjectedPoints[8].x, 81);  // cube B not yet

  PrepareCubeB();
  // Cube B overwrites the shifts cube A left in the same entries, now from points 8 to 15.
  for (auto [face, point] : faceToPoint) EXPECT_EQ(FaceShift[face], shiftOf(point + 8)) << face;
  EXPECT_NE(ProjectedPoints[8].x, 81);
}

TEST_F(Glass, FirstFrameSkipsTheEraseAndRestoresAroundTheGlass) {
  FillScreen(Marker);
  PrevCrossingCount[5] = 2;  // would be erased in any later frame
  FaceShift[6] = 640;
  Frame(Box(101, 140, 50, 60));
  EXPECT_FALSE(FirstGlassFrame);
  for (int y = 0; y < 200; ++y) {
    if (y < 51 || y > 60) {
      ExpectRowUntouched(y);
      continue;
    }
    // A row without glass in the frame before gets the picture on both sides of the new glass. The
    // glass shade 9 fits 15 less the tints of faces 6 and 7, 3 + 3.
    ExpectColumns(
        y, 0, 100, [&](int x) { return Plain(y, x); }, "left restore");
    ExpectColumns(
        y, 101, 140, [&](int x) { return GlassPixel(y, 101, x, 640, 9); }, "glass");
    ExpectColumns(
        y, 141, 319, [&](int x) { return Plain(y, x); }, "right restore");
  }
  // Every face entered was left again. A remainder would carry over into the next row's shade and
  // shift.
  EXPECT_EQ(GlassTint, 0);
  EXPECT_EQ(GlassShift, 0);
}

TEST_F(Glass, LaterFramesRestoreExactlyWhatTheGlassUncovered) {
  FaceShift[6] = 640;
  Frame(Box(101, 140, 50, 60));
  // Narrower by 7 columns on the left and 4 on the right; rows 51 and 52 lose their glass.
  FillScreen(Marker);
  // Glass now covers rows 53 to 60. With the marker filled in between, only what this second frame
  // writes can differ from it.
  Frame(Box(108, 136, 52, 60));
  for (int y = 0; y < 200; ++y) {
    if (y == 51 || y == 52) {
      ExpectColumns(
          y, 0, 319, [&](int x) { return Plain(y, x); }, "erased row");
    } else if (y >= 53 && y <= 60) {
      ExpectColumns(
          y, 0, 100, [](int) { return Marker; }, "left of the old glass");
      ExpectColumns(
          y, 101, 107, [&](int x) { return Plain(y, x); }, "uncovered on the left");
      ExpectColumns(
          y, 108, 136, [&](int x) { return GlassPixel(y, 108, x, 640, 9); }, "glass");
      ExpectColumns(
          y, 137, 140, [&](int x) { return Plain(y, x); }, "uncovered on the right");
      ExpectColumns(
          y, 141, 319, [](int) { return Marker; }, "right of the old glass");
    } else {
      ExpectRowUntouched(y);
    }
  }
  // Wider again: nothing outside the new glass is drawn in rows that had glass.
  FillScreen(Marker);
  Frame(Box(101, 140, 50, 60));
  for (int y = 53; y <= 60; ++y) {
    ExpectColumns(
        y, 0, 100, [](int) { return Marker; }, "left");
    ExpectColumns(
        y, 141, 319, [](int) { return Marker; }, "right");
  }
  // Row 51 lost its glass in the second frame, so it is treated as new and restored up to the
  // glass.
  ExpectColumns(
      51, 0, 100, [&](int x) { return Plain(51, x); }, "new row, left");
  ExpectRowUntouched(61);
}

// Face 10 goes on with the first edge and off with the second, both at column 100. Left on, it
// would add 6400 to the shift. Faces 6 and 9 remain: shift 2 + 320 = 322, shade 15 - 3 - 1 = 11.
TEST_F(Glass, EqualColumnsDrawNoRunButStillToggleTheirFaces) {
  FaceShift[6] = 2;
  FaceShift[9] = 320;
  FaceShift[10] = 6400;
  // Face 10 enters and leaves at column 100; faces 6 and 9 stay inside to column 150.
  Frame(
      {{{100, 20}, {100, 30}, 6, 10}, {{100, 20}, {100, 30}, 10, 9}, {{150, 20}, {150, 30}, 6, 9}});
  for (int y = 21; y <= 30; ++y) {
    ExpectColumns(
        y, 0, 99, [&](int x) { return Plain(y, x); }, "left");
    ExpectColumns(
        y, 100, 150, [&](int x) { return GlassPixel(y, 100, x, 322, 11); }, "glass");
    ExpectColumns(
        y, 151, 319, [&](int x) { return Plain(y, x); }, "right");
  }
  EXPECT_EQ(GlassTint, 0);
  EXPECT_EQ(GlassShift, 0);
  for (bool inside : FaceInside) EXPECT_FALSE(inside);
}

// Inside is a toggle, not a count: the second box switches faces 6 and 7 off at column 151, and
// the first box's right edge switches them on again at 200. The edges come in as 100, 200, 151,
// 250, so the row pass must work by column, not by slot.
TEST_F(Glass, TheSameFacesOfBothCubesCancel) {
  FaceShift[6] = 640;
  std::vector<Edge> edges = Box(100, 200, 20, 30);
  for (const Edge& e : Box(151, 250, 20, 30)) edges.push_back(e);
  Frame(edges);
  for (int y = 21; y <= 30; ++y) {
    ExpectColumns(
        y, 100, 150, [&](int x) { return GlassPixel(y, 100, x, 640, 9); }, "A only");
    ExpectColumns(
        y, 151, 199, [&](int x) { return Plain(y, x); }, "both");
    ExpectColumns(
        y, 200, 250, [&](int x) { return GlassPixel(y, 200, x, 640, 9); }, "B only");
  }
}

TEST_F(Glass, TwoCubesProjectedOntoEachOtherShowThePlainPicture) {
  ObjectAngles = {30, 40, 10};
  ObjectOffset = {0.5f, 0, 0};
  // Cube B gets cube A's corners, so both project to the same points and every crossing has a
  // partner in the same column.
  for (int i = 0; i < 8; ++i) ObjectPoints[8 + i] = ObjectPoints[i];
  PrepareCubeA();
  PrepareCubeB();
  // The first round took its shifts from points that were all (0, 0). The second sees real points,
  // so a face that fails to cancel shows displaced hues as well as a wrong shade.
  PrepareCubeA();  // shifts that are not zero
  PrepareCubeB();
  int rows = 0;
  FirstGlassFrame = false;
  DrawGlassObject(0, 23);
  for (int y = 0; y < 200; ++y) {
    if (CrossingCount[y] == 0) continue;
    ++rows;
    ExpectColumns(
        y, 0, 319, [&](int x) { return Plain(y, x); }, "cancelled");
  }
  // Guards against an empty pass: with no crossings the loop would check nothing.
  EXPECT_GT(rows, 50);
}

}  // namespace
