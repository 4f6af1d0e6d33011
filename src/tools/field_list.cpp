#include "field_list.hpp"

#include "printable_text.hpp"

namespace vesk {
namespace corvane {
namespace tool {

void print_field(std::FILE* out, const char* key, const std::string& value) {
    std::fprintf(out, "%-13s %s\n", key, printable(value).c_str());
}

}  // namespace tool
}  // namespace corvane
}  // namespace vesk
