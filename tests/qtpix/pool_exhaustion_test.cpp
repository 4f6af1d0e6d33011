// When the pool has no memory for the pixels, load writes none of them.
// The pool is made to fail for real, by capping the address space of a child
// process; sanitizers reserve far more address space than any such cap, so
// this test runs without them.
#include "brevane/pool.hpp"
#include "png_writer.hpp"
#include "samples.hpp"
#include "tessane/plugins/qtpix/qtpix_plugin.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using vesk::tessane::plugins::QTPIX::QTPIX_plugin;

// Exit codes of the child.
enum outcome { loaded_nothing = 0, picture_returned = 1, qt_failed = 2, pool_still_has_memory = 3 };

long mapped_bytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    statm >> pages;
    return pages * 4096;
}

// Caps the address space at what is mapped now plus headroom: enough for Qt
// to decode the 1-bit picture (3 MB), not for its 100 MB of 32-bit pixels.
[[noreturn]] void load_with_capped_memory(const std::string& path) {
    QTPIX_plugin plugin;
    constexpr long headroom = 48L << 20;
    const rlimit cap{static_cast<rlim_t>(mapped_bytes() + headroom), static_cast<rlim_t>(mapped_bytes() + headroom)};
    setrlimit(RLIMIT_AS, &cap);
    if (QImage(QString::fromStdString(path)).isNull()) std::_Exit(qt_failed);
    if (unsigned char* block = vesk::brevane::pool::realloc(nullptr, 100'000'000)) {
        vesk::brevane::pool::free(block);
        std::_Exit(pool_still_has_memory);
    }
    std::_Exit(plugin.load(path) ? picture_returned : loaded_nothing);
}

TEST(qtpix_plugin, writes_no_pixel_when_the_pool_has_no_memory) {
    const std::string path = qtpix_test::scratch("large.png");
    qtpix_test::write_png(path, {5000, 5000, 1, 0}, {});
    // A crash here is a write through the missing buffer.
    EXPECT_EXIT(load_with_capped_memory(path), ::testing::ExitedWithCode(loaded_nothing), "");
}

}  // namespace
