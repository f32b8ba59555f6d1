// Guarded arithmetic: a result that does not fit its type ends the program
// with a run-time error at the caller's line.
#pragma once

#include <source_location>
#include <utility>

#include "screen/run_error.h"

// a - b in the type T: overflow is run-time error 215.
template <class T>
T Sub(T a, T b, std::source_location where = std::source_location::current()) {
  T r;
  if (__builtin_sub_overflow(a, b, &r)) RunError(ErrorArithmeticOverflow, where);
  return r;
}

// v as a T: a value outside T is run-time error 201.
template <class T, class V>
T Narrow(V v, std::source_location where = std::source_location::current()) {
  if (!std::in_range<T>(v)) RunError(ErrorRangeCheck, where);
  return static_cast<T>(v);
}
