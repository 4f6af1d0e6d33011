#pragma once
// What corvane --help and corvane --version print.

namespace vesk {
namespace corvane {
namespace tool {

void print_help();
void print_version();

}  // namespace tool
}  // namespace corvane
}  // namespace vesk
