// Run-time errors: a failed check ends the program with
// "Runtime error NNN at SSSS:OOOO." and exit status NNN.
#pragma once

#include <limits>
#include <utility>
#include <source_location>
#include <string>

// Error numbers besides the operating system's own (2, 13, 21, ...).
constexpr int ErrorDivisionByZero = 200;
constexpr int ErrorRangeCheck = 201;
constexpr int ErrorArithmeticOverflow = 215;

// The report line, without the line end. The location is a hash of the
// source file's name and the line number, both in hexadecimal.
std::string RunErrorLine(int code, std::source_location where);

[[noreturn]] void RunError(int code,
                           std::source_location where = std::source_location::current());

// Guarded arithmetic in the type T: overflow is run-time error 215.
template <class T>
T Add(T a, T b, std::source_location where = std::source_location::current()) {
  T r;
  if (__builtin_add_overflow(a, b, &r)) RunError(ErrorArithmeticOverflow, where);
  return r;
}
template <class T>
T Sub(T a, T b, std::source_location where = std::source_location::current()) {
  T r;
  if (__builtin_sub_overflow(a, b, &r)) RunError(ErrorArithmeticOverflow, where);
  return r;
}
template <class T>
T Mul(T a, T b, std::source_location where = std::source_location::current()) {
  T r;
  if (__builtin_mul_overflow(a, b, &r)) RunError(ErrorArithmeticOverflow, where);
  return r;
}

// Guarded narrowing: a value outside T is run-time error 201.
template <class T, class V>
T Narrow(V v, std::source_location where = std::source_location::current()) {
  if (!std::in_range<T>(v)) RunError(ErrorRangeCheck, where);
  return static_cast<T>(v);
}
