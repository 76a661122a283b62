/*
 * Checks that one-way directions 1 to 4 map to their names and unit normals and back, while any
 * other direction or name maps to the empty name, a zero vector or 0.
 */
#include <gtest/gtest.h>

#include <string>

#include "game/kestu_game.h"

namespace {

TEST(OneWayNameTest, NamesAndNormalsRoundTripAndUnknownsAreNone) {
  struct Row {
    int direction;
    const char* name;
    float nx, ny;
  };
  // Directions 0 and 5 sit on either side of the four named ones, so both must give the empty name
  // and a zero normal.
  const Row rows[] = {
      {0, "", 0.0f, 0.0f},      {1, "up", 0.0f, 1.0f},    {2, "right", 1.0f, 0.0f},
      {3, "down", 0.0f, -1.0f}, {4, "left", -1.0f, 0.0f}, {5, "", 0.0f, 0.0f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.direction);
    EXPECT_EQ(std::string(kestu_oneway_name(row.direction)), row.name);
    kpVec2 normal = kestu_oneway_vector(row.direction);
    EXPECT_EQ(normal.x, row.nx);
    EXPECT_EQ(normal.y, row.ny);
    // Only the named directions round-trip, because the empty name reads back as 0, never as 5.
    if (row.direction >= 1 && row.direction <= 4) {
      EXPECT_EQ(kestu_oneway_from_name(row.name), row.direction);
    }
  }
  // Names match exactly.
  for (const char* text : {"Up", "", "up ", "LEFT", "upward"}) EXPECT_EQ(kestu_oneway_from_name(text), 0) << text;
  EXPECT_EQ(kestu_oneway_from_name(nullptr), 0);
}

}  // namespace
