#include "error.hpp"

#include <cstring>

namespace vesk {
namespace corvane {
namespace python {

int errno_of(const std::string& reason) {
    int found = 0;
    std::size_t found_length = 0;
    // Linux's errors run to 133; strerror names every one below 200 that exists.
    for (int code = 1; code < 200; ++code) {
        const std::string text = std::strerror(code);
        if (text.rfind("Unknown error", 0) == 0 || text.size() <= found_length) continue;
        const std::size_t at = reason.find(text);
        if (at == std::string::npos) continue;
        // The text ends the reason or a part of it, as the library writes it.
        const std::size_t end = at + text.size();
        const bool whole = (at == 0 || reason[at - 1] == ' ') &&
                           (end == reason.size() || reason[end] == ';' || reason[end] == ')' || reason[end] == ',');
        if (!whole) continue;
        found = code;
        found_length = text.size();
    }
    return found;
}

}  // namespace python
}  // namespace corvane
}  // namespace vesk
