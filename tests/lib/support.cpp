/*
 * Gives tests two ways to the simulator. RunSim starts it as a process, collects its output with
 * Capture and has ParseSimOutput turn the text into events and screens; RecordedRun sends a stored
 * output through the same parser, so the two can be compared cell by cell. StartInProcess instead
 * sets up the device inside the test's own process, after which the Model functions read the
 * global console state and InProcessEvents reads the scratch file. That file is shared through
 * InProcessOut, so StartInProcess has to come first.
 */
#include "tests/lib/support.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/menu.h"
#include "devices/shared/key_names.h"
#include "devices/sim/sim.h"
#include "screen/console.h"
#include "screen/cp852.h"
#include "testrun/testrun.h"

namespace {

// Splits a UTF-8 row into its glyphs.
std::vector<std::string> Glyphs(const std::string& row) {
  std::vector<std::string> out;
  std::string_view rest = row;
  while (!rest.empty()) {
    char32_t cp;
    int len = DecodeUtf8(rest, cp);
    // Always moves on by at least one byte; a length of 0 would keep the loop going for ever.
    if (len <= 0) len = 1;
    out.emplace_back(rest.substr(0, len));
    rest.remove_prefix(len);
  }
  return out;
}

}  // namespace

// Positions count glyphs, not bytes, since a frame character takes several bytes in UTF-8. A
// position off the screen makes at() throw.
std::string SimScreen::Glyph(int x, int y) const { return Glyphs(rows.at(y - 1)).at(x - 1); }

std::string SimScreen::Text(int x1, int x2, int y) const {
  auto g = Glyphs(rows.at(y - 1));
  std::string out;
  for (int x = x1; x <= x2; ++x) out += g.at(x - 1);
  return out;
}

int SimScreen::Attr(int x, int y) const {
  // Each cell has two hex digits: column 3 reads the characters at 4 and 5, and "1F" gives 31.
  return std::stoi(attrs.at(y - 1).substr(2 * (x - 1), 2), nullptr, 16);
}

std::string WindowAndCursor(int x1, int y1, int x2, int y2, int cursorX, int cursorY) {
  auto pair = [](int a, int b) { return std::to_string(a) + "," + std::to_string(b); };
  return "window " + pair(x1, y1) + "-" + pair(x2, y2) + " cursor " + pair(cursorX, cursorY);
}

std::string WindowAndCursor(const SimScreen& s) {
  return WindowAndCursor(s.winX1, s.winY1, s.winX2, s.winY2, s.cursorX, s.cursorY);
}

void ExpectTestAreaCleared(const SimScreen& s, const SimScreen& title, int attr) {
  for (int y = 1; y <= 25; ++y)
    for (int x = 1; x <= 80; ++x) {
      bool cleared = x <= 76 && y <= 20;
      EXPECT_EQ(s.Glyph(x, y), cleared ? " " : title.Glyph(x, y)) << x << "," << y;
      EXPECT_EQ(s.Attr(x, y), cleared ? attr : title.Attr(x, y)) << x << "," << y;
    }
  EXPECT_EQ(WindowAndCursor(s), WindowAndCursor(1, 1, 76, 20, 1, 1));
  EXPECT_EQ(s.textAttr, attr);
}

TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "quorvandel-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, so templ holds the real path only after this
  // call.
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path = templ;
}

TempDir::~TempDir() {
  // With an error code these calls report failure without throwing, which a destructor must not
  // do.
  std::error_code ec;
  // A folder left without write permission for its owner could not be emptied, so the rights come
  // back first.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all, ec);
  std::filesystem::remove_all(path, ec);
}

void TempDir::Write(const std::string& name, const std::string& content) const {
  std::ofstream out(path + "/" + name, std::ios::binary);
  out << content;
}

std::string Capture(const std::string& command, int* status) {
  // The shell runs the command and only standard output is caught; error output needs 2>&1 in the
  // command.
  FILE* p = popen(command.c_str(), "r");
  if (!p) throw std::runtime_error("popen failed");
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  // A normal exit gives its own code; death by a signal gives 128 plus its number, as in a shell,
  // so signal 9 gives 137.
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return out;
}

std::string TrimRight(std::string s) {
  // For a string of spaces only, the search gives npos, and npos + 1 is 0, so all of it is erased.
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool HaveTerminfo(const std::string& name) {
  int status;
  // The name stands in single quotes and must not contain one. Without infocmp the shell exits
  // with 127, which also counts as no entry.
  Capture("infocmp '" + name + "' >/dev/null 2>&1", &status);
  return status == 0;
}

SimRun ParseSimOutput(const std::string& text) {
  SimRun run;
  run.raw = text;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // A dump is read as one block: the time, 25 rows of glyphs, a heading, 25 rows of attributes
    // and the cursor line. The inner loops consume these lines, so they never reach the event
    // branch below.
    if (line.rfind("screen ", 0) == 0) {
      SimScreen s;
      s.time = std::stoull(line.substr(7));
      // Drops the byte at each end of the line, which is not part of the row's glyphs.
      for (int i = 0; i < 25 && std::getline(in, line); ++i) s.rows.push_back(line.substr(1, line.size() - 2));
      std::getline(in, line);  // "attr"
      for (int i = 0; i < 25 && std::getline(in, line); ++i) s.attrs.push_back(line);
      std::getline(in, line);
      // textattr is read as decimal here, while the attribute rows are hexadecimal. Fields that do
      // not match keep their 0.
      std::sscanf(line.c_str(), "cursor %d %d window %d %d %d %d textattr %d", &s.cursorX, &s.cursorY,
                  &s.winX1, &s.winY1, &s.winX2, &s.winY2, &s.textAttr);
      run.screens.push_back(std::move(s));
    } else if (line.rfind("stdout ", 0) == 0) {
      run.stdoutLines.push_back(line.substr(7));
    } else if (line.rfind("end ", 0) == 0) {
      run.endLine = line;
    } else {
      run.events.push_back(line);
    }
  }
  return run;
}

SimRun RecordedRun(const std::string& name) {
  return ParseSimOutput(ReadFile(QUORVANDEL_SOURCE_DIR "/tests/screens/" + name + "/out"));
}

std::string RowDifferences(const SimScreen& got, const SimScreen& want, int y1, int y2, int x1, int x2) {
  std::string out;
  // Goes up only for cells that differ, as the increment comes after the comparison; past five,
  // cells are counted but not written.
  int wrong = 0;
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x)
      if ((got.Glyph(x, y) != want.Glyph(x, y) || got.Attr(x, y) != want.Attr(x, y)) && ++wrong <= 5)
        out += "cell " + std::to_string(x) + "," + std::to_string(y) + ": " + got.Glyph(x, y) + "/" +
               std::to_string(got.Attr(x, y)) + ", want " + want.Glyph(x, y) + "/" + std::to_string(want.Attr(x, y)) +
               "\n";
  return out;
}

std::vector<int> LitMenuItems(const SimScreen& s) {
  std::vector<int> lit;
  // A single cell decides for each item: the one at MenuItemScreenX in its row.
  for (int i = 1; i <= LevelEnd; ++i)
    if (s.Attr(MenuItemScreenX, MenuItemScreenY(i)) == MenuHighlightAttr) lit.push_back(i);
  return lit;
}

std::string CounterText(const SimScreen& s, int frameX) {
  // Leaves out the frame on both sides: if CounterCells were 10, a box at column 5 would end at 14
  // and its text would be columns 6-13.
  return TrimRight(s.Text(frameX + 1, frameX + CounterCells - 2, CounterTop + 1));
}

std::string ShownScore(const SimScreen& s) {
  const std::string label = "úspěšnost byla", frame = "│";
  for (const std::string& row : s.rows) {
    auto at = row.find(label);
    if (at == std::string::npos) continue;
    std::string rest = row.substr(at + label.size());
    // Cuts at the frame first, since the spaces before it are at the end only then: "  50 %   │"
    // becomes "50 %" once the next line has removed the leading ones.
    rest = TrimRight(rest.substr(0, rest.find(frame)));
    rest.erase(0, rest.find_first_not_of(' '));
    return rest;
  }
  return {};
}

SimRun RunSim(const std::string& dir, const std::string& keys, const std::vector<std::string>& options,
              const std::string& prefix) {
  {
    // The inner block closes the file, so that the keys are written out before the simulator reads
    // them.
    std::ofstream out(dir + "/keys.txt", std::ios::binary);
    out << keys;
  }
  // Readable whoever runs the simulator.
  std::filesystem::permissions(dir + "/keys.txt", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                                      std::filesystem::perms::group_read | std::filesystem::perms::others_read);
  std::string command = "cd '" + dir + "' && " + prefix + " '" QUORVANDEL_SIM "' --keys keys.txt";
  // Options are not quoted, so the shell splits one that contains spaces into several arguments.
  for (const auto& o : options) command += " " + o;
  int status;
  std::string text = Capture(command, &status);
  SimRun run = ParseSimOutput(text);
  run.status = status;
  return run;
}

std::vector<std::string> EventsOf(const SimRun& run, const std::string& kind, uint64_t from) {
  std::vector<std::string> out;
  for (const auto& e : run.events) {
    auto space = e.find(' ');
    if (space == std::string::npos) continue;
    // An event line with a space in it must begin with its time, or stoull throws.
    if (std::stoull(e.substr(0, space)) < from) continue;
    // The space after the kind is compared too, so "key" does not match a longer word that begins
    // with it.
    if (e.compare(space + 1, kind.size() + 1, kind + " ") == 0) out.push_back(e);
  }
  return out;
}

// Walks all events in step with the list of started tones, so keys and verdicts come out in the
// order they happened. A verdict needs two tones in a row: "120 tone 2500" followed by "170 tone
// 3000" gives "120 right", while either tone alone gives nothing.
std::vector<std::string> VerdictTrace(const SimRun& run) {
  std::vector<std::string> ons;  // the tones started, in order
  for (const auto& t : EventsOf(run, "tone"))
    if (!t.ends_with(" off")) ons.push_back(t);
  std::vector<std::string> out;
  size_t next = 0;  // index in ons of the next tone event
  for (const auto& e : run.events) {
    if (e.find(" key ") != std::string::npos) out.push_back(e);
    if (next >= ons.size() || e != ons[next]) continue;
    auto time = e.substr(0, e.find(' '));
    if (next + 1 < ons.size()) {
      if (e.ends_with(" tone 2500") && ons[next + 1].ends_with(" tone 3000")) out.push_back(time + " right");
      if (e.ends_with(" tone 5000") && ons[next + 1].ends_with(" tone 4500")) out.push_back(time + " wrong");
    }
    ++next;
  }
  return out;
}

bool IsRunErrorLine(const std::string& line, const std::string& code) {
  std::string head = "Runtime error " + code + " at ";
  // The length is checked first, so the indexing below stays inside the line: after the head come
  // nine characters of address and the full stop.
  if (line.size() != head.size() + 10 || line.compare(0, head.size(), head) != 0 || line.back() != '.') return false;
  for (size_t i = head.size(); i < head.size() + 9; ++i) {
    char c = line[i];
    bool colon = i == head.size() + 4;
    if (colon ? c != ':' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

namespace {

// The scratch file of the current in-process run, owned here. Null when the caller gave its own
// stream, which is never closed here and from which InProcessEvents returns nothing.
FILE* InProcessOut;

}  // namespace

void StartInProcess(std::vector<std::pair<uint64_t, int>> keys, FILE* out) {
  if (InProcessOut) std::fclose(InProcessOut);
  InProcessOut = nullptr;
  if (!out) {
    InProcessOut = std::tmpfile();
    if (!InProcessOut) throw std::runtime_error("tmpfile failed");
    out = InProcessOut;
  }
  SimReset(out);
  std::vector<SimKey> script;
  for (auto [time, key] : keys) script.push_back({time, key});
  script.push_back({NoMoreKeys, BreakKeyCode});
  SimSetKeys(std::move(script));
  SimSetEvents(true);
  InitConsole();
}

std::vector<std::string> InProcessEvents() {
  std::vector<std::string> out;
  if (!InProcessOut) return out;
  // The same stream is written and read, and C requires a flush or a seek when changing over.
  std::fflush(InProcessOut);
  std::rewind(InProcessOut);
  // A line longer than 511 characters would come back as several entries.
  char line[512];
  while (std::fgets(line, sizeof line, InProcessOut)) {
    std::string s = line;
    if (!s.empty() && s.back() == '\n') s.pop_back();
    out.push_back(s);
  }
  // Back to the end, so that the device's next output is added after the old and a test can ask
  // for events repeatedly.
  std::fseek(InProcessOut, 0, SEEK_END);
  return out;
}

std::string ModelWindowAndCursor() {
  return WindowAndCursor(Window.x1, Window.y1, Window.x2, Window.y2, CursorX, CursorY);
}

void FillModel(const std::function<Cell(int x, int y)>& cell) {
  for (int y = 1; y <= 25; ++y)
    for (int x = 1; x <= 80; ++x) Screen[y - 1][x - 1] = cell(x, y);
}

std::string ModelDifferences(const std::function<Cell(int x, int y)>& want) {
  std::string out;
  int wrong = 0;
  // Character and attribute as decimal numbers: an A in attribute 7 is "65/7".
  auto text = [](const Cell& c) { return std::to_string(int(c.ch)) + "/" + std::to_string(int(c.attr)); };
  for (int y = 1; y <= 25; ++y)
    for (int x = 1; x <= 80; ++x) {
      const Cell& got = Screen[y - 1][x - 1];
      Cell w = want(x, y);
      if ((got.ch != w.ch || got.attr != w.attr) && ++wrong <= 5)
        out += "cell " + std::to_string(x) + "," + std::to_string(y) + ": " + text(got) + ", want " + text(w) + "\n";
    }
  return out;
}

std::string ModelText(int x1, int x2, int y) {
  std::string out;
  for (int x = x1; x <= x2; ++x) out += static_cast<char>(Screen[y - 1][x - 1].ch);
  return out;
}

const std::string& Latin2Locales(std::string& why) {
  // Static, so the folder lasts until the process ends and the returned path stays usable between
  // tests.
  static TempDir dir;
  static std::string made, failed;
  // A failure is remembered as well as a success, so localedef runs at most once.
  if (made.empty() && failed.empty()) {
    int status = -1;
    Capture("localedef -i cs_CZ -f ISO-8859-2 '" + dir.path + "/cs_CZ.ISO-8859-2' 2>&1", &status);
    if (status == 0 || status == 1) {  // 1: warnings only
      made = dir.path;
      // Named argz_add_sep or __argz_add_sep, as libc's symbols have it.
      dir.Write("lsan.supp", "leak:argz_add_sep\n");
    } else {
      failed = "localedef cannot make cs_CZ.ISO-8859-2";
    }
  }
  why = failed;
  return made;
}
