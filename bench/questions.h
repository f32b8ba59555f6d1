// Question files for the benchmarks.
#pragma once

#include <cstdint>
#include <string>

// Writes content to path; exits on failure.
void WriteFile(const std::string& path, const std::string& content);

// One question of exactly bytes bytes (at least 8): lines of 60 characters
// ended by CR LF, then the answer line "%A" and CR LF.
std::string MakeQuestion(uint64_t bytes);

// A file of exactly totalBytes made of count questions of equal size, give
// or take a byte. Exits on failure (a full disk, say).
void WriteQuestions(const std::string& path, uint64_t totalBytes, uint64_t count);
