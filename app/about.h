// The answers to --help and --version, the same in every program.
#pragma once

#include <string>

// "NAME 1.0": the program's name and the project's version.
std::string VersionLine(const std::string& program);

// Writes text to standard output and returns the exit status to end with:
// 0, or 1 when it could not be written (a full disk, say).
int PrintAbout(const std::string& text);
