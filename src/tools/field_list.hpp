#pragma once
// "key  value" lines with the values in one column, for people and for
// scripts alike (split at the first run of blanks).
#include <cstdio>
#include <string>

namespace vesk {
namespace corvane {
namespace tool {

void print_field(std::FILE* out, const char* key, const std::string& value);

}  // namespace tool
}  // namespace corvane
}  // namespace vesk
