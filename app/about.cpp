/*
 * Builds the texts for help, version and a missing question file as strings and leaves their
 * output to the caller. PrintAbout writes one to standard output and turns the outcome into an
 * exit status. Both quiz texts get the bundled folder through BundledQuestionsFolder, so they name
 * the same place.
 */
#include "app/about.h"

#include <cstdio>

std::string VersionLine(const std::string& program) { return program + " " QUORVANDEL_VERSION "\n"; }

bool IsHelpOption(std::string_view arg) { return arg == "--help" || arg == "-h"; }
bool IsVersionOption(std::string_view arg) { return arg == "--version" || arg == "-V"; }

int PrintAbout(const std::string& text) {
  // fwrite may only fill the buffer, so a full disk can first show at the fflush; success needs
  // both the whole count and the flush.
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  return written && std::fflush(stdout) == 0 ? 0 : 1;
}

std::string BundledQuestionsFolder() { return QUORVANDEL_DATA_DIR; }

std::string QuizHelpText() {
  const std::string folder = BundledQuestionsFolder();
  return "usage: quorvandel [-h | --help | -V | --version]\n"
         "A quiz on the Pascal language, on an 80 x 25 text screen in the terminal\n"
         "(80 x 24 will do). It reads its questions from Data.txt in the current\n"
         "folder. The bundled questions are in " + folder + "; to play them:\n"
         "\n"
         "  cd " + folder + " && quorvandel\n"
         "\n"
         "  Up, Down, Enter  choose a level (1 gives the most time) or Konec\n"
         "  A, B, C, D       answer the question shown\n"
         "  Z                switch the sound off and on\n"
         "  K                end the test (it scores 0 %)\n"
         "  Ctrl-Z           suspend the quiz (fg brings it back)\n"
         "  Ctrl-C           end the program\n"
         "\n"
         "See quorvandel(6) for the keys, the question file and the exit statuses.\n";
}

std::string MissingDataHint(const std::string& folder) {
  return "quorvandel: no Data.txt in " + folder + "; bundled questions in " + BundledQuestionsFolder() + "\n";
}
