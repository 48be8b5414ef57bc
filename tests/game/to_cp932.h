// The game's texts as code page 932 bytes, converted by the system, for tests
// that compare what the game hands the platform with what it should be. One
// implementation per operating system (linux/, windows/), chosen by CMake.
#pragma once

#include <string>

// UTF-8 in, code page 932 out; fails the calling test (and returns what it
// could convert) when the system cannot convert.
std::string ToCp932(const std::string& utf8);
