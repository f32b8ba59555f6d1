// --help and --version of the three programs, and the quiz's indifference
// to any other argument.
#include <gtest/gtest.h>

#include <string>

#include "tests/lib/pty.h"
#include "tests/lib/support.h"

namespace {

struct Program {
  const char* path;
  const char* name;
  const char* manPage;  // what --help points to
};

const Program Programs[] = {
    {QUORVANDEL_BIN, "quorvandel", "quorvandel(6)"},
    {QUORVANDEL_SIM, "quorvandel-sim", "quorvandel-sim(1)"},
    {QUORVANDEL_CHECK, "quorvandel-check", "quorvandel-check(1)"},
};

struct Answer {
  std::string out, err;
  int status = -1;
};

// Runs the program in an empty folder, without a terminal: neither option
// may need a Data.txt or a terminal.
Answer Ask(const TempDir& dir, const Program& p, const std::string& args, const std::string& out = "") {
  Answer a;
  const std::string redirect = out.empty() ? "" : " >" + out;
  a.out = Capture("cd '" + dir.path + "' && '" + p.path + "' " + args + " </dev/null 2>err.txt" + redirect,
                  &a.status);
  a.err = ReadFile(dir.path + "/err.txt");
  return a;
}

TEST(CommandLine, VersionAndHelpOnEveryProgram) {
  for (const Program& p : Programs) {
    SCOPED_TRACE(p.name);
    TempDir dir;
    Answer version = Ask(dir, p, "--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string(p.name) + " " QUORVANDEL_VERSION "\n");
    EXPECT_EQ(version.err, "");

    Answer help = Ask(dir, p, "--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind(std::string("usage: ") + p.name + " ", 0), 0u) << help.out;
    EXPECT_NE(help.out.find(p.manPage), std::string::npos) << help.out;
    EXPECT_EQ(help.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(help.err, "");

    // The short options are the long ones.
    EXPECT_EQ(Ask(dir, p, "-V").out, version.out);
    EXPECT_EQ(Ask(dir, p, "-h").out, help.out);

    // A failed write is not a success.
    for (const char* option : {"--help", "--version"}) EXPECT_EQ(Ask(dir, p, option, "/dev/full").status, 1) << option;
  }
}

TEST(CommandLine, VersionIsTheOneOnTheTitleScreen) {
  TempDir dir;
  SimRun run = RunSim(dir.path, "");
  ASSERT_FALSE(run.screens.empty());
  EXPECT_NE(run.Final().Text(21, 59, 23).find("verze " QUORVANDEL_VERSION " "), std::string::npos)
      << run.Final().Text(21, 59, 23);
}

TEST(CommandLine, ToolsRefuseWhatTheyDoNotKnow) {
  const Program& sim = Programs[1];
  const Program& check = Programs[2];
  struct {
    const Program& program;
    const char* args;
    int status;
    const char* message;  // part of what it prints
  } cases[] = {
      {check, "--bogus", 2, "usage: quorvandel-check"},
      {check, "-x", 2, "usage: quorvandel-check"},
      // After -- it is a file name.
      {check, "-- --help", 2, "--help: error: cannot be opened"},
      {sim, "-x", 64, "usage: quorvandel-sim"},
      {sim, "--version=2", 64, "--version=2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program.name) + " " + c.args);
    TempDir dir;
    Answer a = Ask(dir, c.program, c.args);
    EXPECT_EQ(a.status, c.status);
    EXPECT_NE((a.out + a.err).find(c.message), std::string::npos) << a.out << a.err;
  }
}

TEST(CommandLine, QuizIgnoresOtherArguments) {
  TempDir dir;
  dir.Write("Data.txt", "Q?\r\n%A\r\n");
  PtyOptions o;
  o.dir = dir.path;
  o.argv = {QUORVANDEL_BIN, "--bogus", "-x", "Other.txt", "--help=no"};
  Pty pty;
  ASSERT_TRUE(PtyStart(pty, o));
  LeaveFromMenu(pty);
}

}  // namespace
