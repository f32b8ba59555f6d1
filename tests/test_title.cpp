#include <gtest/gtest.h>

#include "support.h"

TEST(TitleScreen, FirstScreenCellByCell) {
  TempDir dir;
  SimRun run = RunSim(dir.path, "");
  ASSERT_EQ(run.endLine, "end 0 waiting");
  const SimScreen& s = run.Final();
  EXPECT_EQ(s.Text(5, 5, 10), "Q");
}
