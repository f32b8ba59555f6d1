// The answers to --help and --version, the same in every program, and what
// the quiz tells a player about its questions.
#pragma once

#include <string>
#include <string_view>

// "NAME 1.0": the program's name and the project's version.
std::string VersionLine(const std::string& program);

// -h or --help; -V or --version.
bool IsHelpOption(std::string_view arg);
bool IsVersionOption(std::string_view arg);

// Writes text to standard output and returns the exit status to end with:
// 0, or 1 when it could not be written (a full disk, say).
int PrintAbout(const std::string& text);

// The folder the bundled questions are installed in.
std::string BundledQuestionsFolder();

// The quiz's answer to --help.
std::string QuizHelpText();

// The line for standard error when a test run finds no Data.txt in folder.
std::string MissingDataHint(const std::string& folder);
