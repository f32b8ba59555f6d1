// Run-time errors: a failed check ends the program with
// "Runtime error NNN at SSSS:OOOO." and exit status NNN.
#pragma once

#include <source_location>
#include <string>

// Error numbers besides the operating system's own (2, 13, 21, ...).
constexpr int ErrorFileNotOpen = 103;
constexpr int ErrorRangeCheck = 201;
constexpr int ErrorArithmeticOverflow = 215;

// The report line, without the line end. The location is a hash of the
// source file's name and the line number, both in hexadecimal.
std::string RunErrorLine(int code, std::source_location where);

[[noreturn]] void RunError(int code,
                           std::source_location where = std::source_location::current());
