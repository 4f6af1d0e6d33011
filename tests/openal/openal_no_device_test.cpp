// Without any OpenAL device (the environment names a backend that does not
// exist) a store says so through init and never waits.
#include "audio_frames.hpp"
#include "corvane/cv/corvane.hpp"
#include "corvane/plugins/openal/openal_store.hpp"
#include "signal.hpp"

#include <AL/alc.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace openal_test;
using namespace vesk::corvane::cv;
using clock_type = std::chrono::steady_clock;

// Every operation, twice over, as a producer would call them.
void use_every_operation(store_type& store, const std::vector<frame_ptr>& frames) {
    for (int round = 0; round < 2; ++round) {
        EXPECT_FALSE(store.init());
        for (const frame_ptr& frame : frames) EXPECT_FALSE(store.push(frame));
        EXPECT_FALSE(store.push(frame_ptr()));
        EXPECT_FALSE(store.empty());
        EXPECT_FALSE(store.flush());
        store.complete();
    }
}

std::vector<frame_ptr> some_frames() {
    return audio_frames(sine_wave(20 * 960, 48000, {{440, 0.3}, {440, 0.3}}), 48000, 2, 960);
}

TEST(OpenalNoDevice, StoreFromTheModuleAnswersAtOnce) {
    const std::vector<frame_ptr> frames = some_frames();
    const auto start = clock_type::now();
    const store_ptr store = create_store(std::string("openal:"), frames.front());
    ASSERT_TRUE(store) << "the store is made even without a device";
    use_every_operation(*store, frames);
    EXPECT_LT(clock_type::now() - start, std::chrono::seconds(1));
}

TEST(OpenalNoDevice, StoreMakesNoNamesAndNeverWaits) {
    const std::vector<frame_ptr> frames = some_frames();
    const auto start = clock_type::now();
    {
        openal_store first;
        openal_store second;
        for (openal_store* store : {&first, &second}) {
            use_every_operation(*store, frames);
            store->play();
            store->recover();
            EXPECT_EQ(store->source_name(), 0u);
            EXPECT_EQ(store->free_buffers(), 0u);
        }
        EXPECT_EQ(alcGetCurrentContext(), nullptr);
    }
    // A store made after the others have gone tries again, and finds nothing.
    openal_store later;
    EXPECT_FALSE(later.init());
    EXPECT_LT(clock_type::now() - start, std::chrono::seconds(1));
}

}  // namespace
