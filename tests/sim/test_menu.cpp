#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/driver.h"
#include "app/menu.h"
#include "tests/lib/support.h"
#include "testrun/testrun.h"

namespace {

// Keys named in one string, pressed 100 ms apart from time 100.
std::string Script(const std::string& names) {
  std::istringstream in(names);
  std::string name, out;
  for (int t = 100; in >> name; t += 100) out += std::to_string(t) + " " + name + "\n";
  return out;
}

// A question of 120 characters: the countdown's step pause tells the level
// (480, 240, 160 or 120 ms for levels 1-4).
std::string Question120() { return std::string(119, 'x') + "%A\r\n"; }

int LevelFromRun(const SimRun& run) {
  if (run.endLine.find(" exit 0") != std::string::npos) return 5;
  auto pauses = EventsOf(run, "pause");
  if (pauses.empty()) return -1;
  int ms = std::stoi(pauses.front().substr(pauses.front().rfind(' ') + 1));
  switch (ms) {
    case 480: return 1;
    case 240: return 2;
    case 160: return 3;
    case 120: return 4;
  }
  return -ms;
}

TEST(Menu, KeysChooseTheLevel) {
  struct {
    const char* keys;
    int level;
  } cases[] = {
      {"Enter", 1},
      {"Down Enter", 2},
      {"Down Down Enter", 3},
      {"Down Down Down Enter", 4},
      {"Down Down Down Down Enter", 5},
      {"Down Down Down Down Down Enter", 1},  // wraps
      {"Up Enter", 5},                        // wraps
      {"Up Up Enter", 4},
      {"Up Up Up Up Up Enter", 1},
      {"Down Up Enter", 1},
      {"Up Down Down Enter", 2},
      {"P Enter", 2},  // 80 typed
      {"H Enter", 5},  // 72 typed
      {"P P H Enter", 2},
      {"0x50 0x50 Enter", 3},
      {"p Enter", 1},
      {"h Enter", 1},
      {"x 7 Space Tab Esc Backspace K Z 0xA7 Enter", 1},
      {"Left Right Home End PgUp PgDn F1 F8 Alt-P Ctrl-P Enter", 1},
      {"Down p h Left Enter", 2},
      {"Shift-Up Enter", 5},
  };
  TempDir dir;
  dir.Write("Data.txt", Question120());
  for (auto c : cases) {
    SCOPED_TRACE(c.keys);
    SimRun run = RunSim(dir.path, Script(c.keys), {"--events"});
    EXPECT_EQ(LevelFromRun(run), c.level);
  }
}

TEST(Menu, EveryCodeIsReadOneByOne) {
  TempDir dir;
  dir.Write("Data.txt", Question120());
  SimRun run = RunSim(dir.path, Script("Down P F1 Enter"), {"--events"});
  EXPECT_EQ(EventsOf(run, "key"), (std::vector<std::string>{"100 key 0", "100 key 80", "200 key 80", "300 key 0",
                                                             "300 key 59", "400 key 13"}));
  EXPECT_EQ(LevelFromRun(run), 3);
}

TEST(Menu, KeysTypedAheadAreReadAtOnce) {
  TempDir dir;
  dir.Write("Data.txt", Question120());
  // All at time 0, before the menu is drawn: Down, Down, Enter → level 3,
  // and the test starts at once.
  SimRun run = RunSim(dir.path, "0 Down\n0 Down\n0 Enter\n", {"--events"});
  EXPECT_EQ(EventsOf(run, "pause").front(), "0 pause 160");
  // An Enter typed behind the one that ends a result screen waits and ends
  // the next menu as soon as it is drawn: level 1 at once.
  run = RunSim(dir.path, "0 Enter\n10 K\n5000 Enter\n5000 Enter\n", {"--events"});
  EXPECT_EQ(EventsOf(run, "key", 1000), (std::vector<std::string>{"5000 key 13"}));
  EXPECT_EQ(EventsOf(run, "pause", 1000).front(), "5000 pause 480");
}

TEST(Menu, MovingTheHighlightChangesOnlyTheTwoItems) {
  TempDir dir;
  // "Obtížnost  N" and "   Konec", in cells.
  constexpr int LevelItemCells = 12, EndItemCells = 8;
  struct {
    const char* key;
    int from, to;  // items
  } cases[] = {{"Down", 1, 2}, {"Up", 1, LevelEnd}};
  for (auto c : cases) {
    SCOPED_TRACE(c.key);
    SimRun run = RunSim(dir.path, std::string("100 ") + c.key + "\n", {"--dump-at", "50"});
    ASSERT_EQ(run.screens.size(), 2u);
    const SimScreen& before = run.screens[0];
    const SimScreen& after = run.screens[1];
    EXPECT_EQ(before.rows, after.rows);
    auto cells = [](int item) { return item == LevelEnd ? EndItemCells : LevelItemCells; };
    auto inItem = [&](int x, int y, int item) {
      return y == MenuItemScreenY(item) && x >= MenuItemScreenX && x < MenuItemScreenX + cells(item);
    };
    for (int y = 1; y <= 25; ++y)
      for (int x = 1; x <= 80; ++x) {
        if (!inItem(x, y, c.from) && !inItem(x, y, c.to)) {
          EXPECT_EQ(after.Attr(x, y), before.Attr(x, y)) << x << "," << y;
        }
      }
    for (auto [item, was, is] : {std::tuple{c.from, MenuHighlightAttr, MenuItemAttr},
                                 std::tuple{c.to, MenuItemAttr, MenuHighlightAttr}})
      for (int x = MenuItemScreenX; x < MenuItemScreenX + cells(item); ++x) {
        EXPECT_EQ(before.Attr(x, MenuItemScreenY(item)), was) << x;
        EXPECT_EQ(after.Attr(x, MenuItemScreenY(item)), is) << x;
      }
    EXPECT_EQ(after.cursorX, MenuItemScreenX + cells(c.to));
    EXPECT_EQ(after.cursorY, MenuItemScreenY(c.to));
    EXPECT_EQ(after.textAttr, MenuHighlightAttr);
    EXPECT_EQ(LitMenuItems(after), std::vector<int>{c.to});
  }
}

TEST(Menu, EndItemEndsTheProgram) {
  TempDir dir;  // no Data.txt: the end item never touches it
  SimRun run = RunSim(dir.path, "100 Up\n200 Enter\n", {"--dump-at", "50"});
  EXPECT_EQ(run.endLine, "end 200 exit 0");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.stdoutLines.empty());
  ASSERT_EQ(run.screens.size(), 2u);
  const SimScreen& title = run.screens[0];
  const SimScreen& s = run.Final();
  // Outside the test run's window the title screen stays: the footer box
  // with its credit line, and black everywhere else.
  ExpectTestAreaCleared(s, title, ExitClearAttr);
}

}  // namespace
