// Starting a measured program on a pseudo-terminal of the tests' kind.
#pragma once

#include <string>
#include <vector>

#include "tests/lib/pty_run.h"

// Starts argv in dir on a pseudo-terminal of 80 x 25 with TERM=term, then
// env ("NAME=value" to set, "NAME" to unset). Exits on failure.
void BenchStart(Pty& pty, const std::vector<std::string>& argv, const std::string& dir, const std::string& term,
                const std::vector<std::string>& env = {});
