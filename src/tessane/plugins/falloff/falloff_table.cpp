#include "falloff_table.hpp"

#include <cstring>

namespace vesk {
namespace tessane {
namespace plugins {
namespace lightmap {

// Every step of the formula is monotone under rounding, so the value never
// rises with d2: the table is at most 256 runs, each found by bisection
// instead of a division per entry.
std::vector<unsigned char> falloff_table(int n) {
    const double r2 = falloff_radius2(n);
    const std::int64_t count = std::int64_t{n} * n;
    std::vector<unsigned char> table(static_cast<std::size_t>(count));
    for (std::int64_t begin = 0; begin < count;) {
        const unsigned char value = falloff_value(r2, begin);
        std::int64_t last = begin, beyond = count;  // value(last) == value > value(beyond)
        while (beyond - last > 1) {
            const std::int64_t middle = last + (beyond - last) / 2;
            (falloff_value(r2, middle) == value ? last : beyond) = middle;
        }
        std::memset(table.data() + begin, value, static_cast<std::size_t>(last + 1 - begin));
        begin = last + 1;
    }
    return table;
}

}  // namespace lightmap
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
