// A picture the pool cannot supply is refused, not written through a null
// buffer. The address space is limited in a child process so that the pool's
// allocation of the picture fails while everything else still works.
#include "rgbe_test_files.hpp"

#include "tessane/tessane.hpp"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

// Under AddressSanitizer a failed allocation must answer null, as malloc does;
// the second option is the one every sanitizer-built test carries.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1:intercept_tls_get_addr=0"; }

namespace ts = vesk::tessane::ts;
using namespace hdr_test;

namespace {

long long address_space_bytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0) return std::atoll(line.c_str() + 7) * 1024;
    return -1;
}

bytes solid_picture(int width, int height) {
    bytes file = header(width, height);
    const bytes scanline = rle_solid_scanline(width, 128, 64, 32, 128);
    for (int y = 0; y < height; ++y) file += scanline;
    return file;
}

// Exits 0 when, with 256 MB of address space to spare, the large picture is
// refused and the small one still loads.
[[noreturn]] void load_with_little_address_space(const boost::filesystem::path& large,
                                                 const boost::filesystem::path& small) {
    const long long used = address_space_bytes();
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(used + (256ll << 20));
    if (used < 0 || setrlimit(RLIMIT_AS, &limit) != 0) std::exit(2);
    const bool large_refused = !ts::load(large);
    const bool small_loaded = static_cast<bool>(ts::load(small));
    std::exit(large_refused && small_loaded ? 0 : 1);
}

class hdr_pool : public scratch_files {};

TEST_F(hdr_pool, APictureThePoolCannotHoldGivesNoPicture) {
    // 8192 x 8000 floats take 786 MB; the small one takes 1.2 MB.
    const auto large = write("large.hdr", solid_picture(8192, 8000));
    const auto small = write("small.hdr", solid_picture(1000, 100));
    ASSERT_TRUE(ts::load(small));
    EXPECT_EXIT(load_with_little_address_space(large, small), ::testing::ExitedWithCode(0), "");
}

}  // namespace
