// What the openal module plays, reached as callers reach it (create_store with
// "openal:", through its manifest) and heard through OpenAL Soft's wave writer.
#include "audio_frames.hpp"
#include "brevane/find_plugin.hpp"
#include "corvane/cv/corvane.hpp"
#include "signal.hpp"
#include "wave_output.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace openal_test;
using namespace vesk::corvane::cv;
using clock_type = std::chrono::steady_clock;

constexpr int rate = 48000;

std::string brevane_text(const wchar_t* text) { return std::string(text, text + std::wcslen(text)); }

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

double thread_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

store_ptr make_store(const frame_ptr& sample = frame_ptr()) {
    store_ptr store = create_store(std::string("openal:"), sample);
    EXPECT_TRUE(store && store->init());
    return store;
}

// The output once every store has gone and the device has closed.
std::optional<wave_file> closed_output() {
    std::optional<wave_file> wave = read_wave_output();
    if (wave) {
        EXPECT_EQ(wave->declared_data_bytes, wave->data_bytes) << "the device is still open";
    }
    return wave;
}

// Plays the frames to the end in a store of its own; what came out.
std::optional<wave_file> play(const std::vector<frame_ptr>& frames) {
    {
        const store_ptr store = make_store(frames.front());
        if (!store) return std::nullopt;
        for (const frame_ptr& frame : frames) EXPECT_TRUE(store->push(frame));
        store->complete();
    }
    return closed_output();
}

// A tone in both channels, as count stereo blocks of block_samples frames.
std::vector<frame_ptr> stereo_tone(int count, int block_samples, double hertz = 440) {
    return audio_frames(sine_wave(count * block_samples, rate, {{hertz, 0.3}, {hertz, 0.3}}), rate, 2, block_samples);
}

// The closed output holds this many frames of sound, gaps left out.
void expect_sounding_frames(double expected) {
    const std::optional<wave_file> wave = closed_output();
    ASSERT_TRUE(wave);
    EXPECT_NEAR(double(sounding_frames(*wave)), expected, 10);
}

// The sound in the output is the stereo signal, bit for bit.
void expect_plays_exactly(const wave_file& wave, const std::vector<std::int16_t>& stereo) {
    ASSERT_EQ(wave.pcm16.size(), wave.samples.size()) << "16-bit output expected";
    const extent sound = sound_extent(wave);
    ASSERT_EQ(sound.frames() * 2, stereo.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < stereo.size(); ++i) differing += wave.pcm16[sound.first * 2 + i] != stereo[i];
    EXPECT_EQ(differing, 0u);
}

TEST(OpenalPlayback, PlaysMonoAndStereoToneAtItsLengthAndLevel) {
    struct tone_case {
        const char* what;
        std::vector<tone> tones;
        // Amplitude range in each output channel.
        double left_low, left_high, right_low, right_high;
    };
    // OpenAL's pan law puts a centred mono source into both speakers at
    // equal level, between -6 dB and -2.5 dB; stereo goes through unchanged.
    const tone_case cases[] = {
        {"mono", {{440, 0.5}}, 0.25, 0.375, 0.25, 0.375},
        {"stereo", {{440, 0.5}, {440, 0.25}}, 0.49, 0.51, 0.245, 0.255},
    };
    const int samples = rate;  // one second in eight blocks
    for (const tone_case& c : cases) {
        SCOPED_TRACE(c.what);
        const int channels = int(c.tones.size());
        const std::vector<std::int16_t> signal = sine_wave(samples, rate, c.tones);
        const std::optional<wave_file> wave = play(audio_frames(signal, rate, channels, samples / 8));
        ASSERT_TRUE(wave);
        ASSERT_EQ(wave->channels, 2);
        const extent sound = sound_extent(*wave);
        EXPECT_NEAR(double(sound.frames()), samples, 1);
        const double left = tone_amplitude(*wave, 0, sound.first, sound.frames(), 440);
        const double right = tone_amplitude(*wave, 1, sound.first, sound.frames(), 440);
        EXPECT_GE(left, c.left_low);
        EXPECT_LE(left, c.left_high);
        EXPECT_GE(right, c.right_low);
        EXPECT_LE(right, c.right_high);
        if (channels == 1) {
            EXPECT_NEAR(left, right, 0.005);
        }
        for (int channel : {0, 1}) EXPECT_LT(tone_amplitude(*wave, channel, sound.first, sound.frames(), 550), 0.005);
        if (channels == 2) {
            expect_plays_exactly(*wave, signal);
        }
    }
}

// Float blocks play as floats (AL_EXT_FLOAT32) and 32-bit ones converted:
// values that are whole 16-bit steps come out of the 16-bit device exactly.
TEST(OpenalPlayback, FloatAndThirtyTwoBitBlocksPlayTheSameSound) {
    const std::vector<std::int16_t> signal = sine_wave(rate / 2, rate, {{440, 0.5}, {660, 0.25}});
    for (const sample_type type : {sample_type::float32, sample_type::pcm32}) {
        SCOPED_TRACE(brevane_text(sample_type_name(type)));
        std::vector<frame_ptr> frames;
        for (const frame_ptr& pcm16 : audio_frames(signal, rate, 2, rate / 16)) {
            frame_ptr frame(new frame_type);
            frame->set_audio(convert_block(pcm16->get_audio(), type));
            ASSERT_TRUE(frame->get_audio());
            frames.push_back(frame);
        }
        const std::optional<wave_file> wave = play(frames);
        ASSERT_TRUE(wave);
        expect_plays_exactly(*wave, signal);
    }
}

TEST(OpenalPlayback, CompleteReturnsOnceTheQueuedAudioHasPlayed) {
    const int samples = rate / 2;
    const std::vector<frame_ptr> frames = stereo_tone(8, samples / 8);
    double returned_after = 0;
    {
        const auto start = clock_type::now();
        const store_ptr store = make_store();
        ASSERT_TRUE(store);
        for (const frame_ptr& frame : frames) ASSERT_TRUE(store->push(frame));
        store->complete();
        returned_after = seconds_since(start);
    }
    const std::optional<wave_file> wave = closed_output();
    ASSERT_TRUE(wave);
    const extent sound = sound_extent(*wave);
    // All of it played, and it had finished (the output runs in real time
    // from the device's start, which came after the clock started) when
    // complete returned.
    EXPECT_NEAR(double(sound.frames()), samples, 1);
    EXPECT_LE(double(sound.end) / rate, returned_after + 0.025);
}

TEST(OpenalPlayback, PacesPushesToThePlaybackRate) {
    // Two seconds in 20 ms blocks: the pushes wait for all but the last eight
    // blocks to play, sleeping rather than spinning.
    const int block = rate / 50;
    const std::vector<frame_ptr> frames = stereo_tone(100, block);
    {
        const store_ptr store = make_store();
        ASSERT_TRUE(store);
        const auto start = clock_type::now();
        const double cpu_start = thread_cpu_seconds();
        for (const frame_ptr& frame : frames) ASSERT_TRUE(store->push(frame));
        const double wall = seconds_since(start);
        const double cpu = thread_cpu_seconds() - cpu_start;
        EXPECT_GT(wall, 2.0 - 8 * 0.02 - 0.1);
        EXPECT_LT(wall, 4.0);
        EXPECT_LT(cpu, 0.1 * wall);
        store->complete();
    }
    expect_sounding_frames(2.0 * rate);
}

// A producer that falls behind lets the source run dry, and complete stops
// it: either way the next eight blocks start it again and none is lost.
TEST(OpenalPlayback, PlaysAgainAfterRunningDryAndAfterComplete) {
    const int block = rate / 20;
    const std::vector<frame_ptr> frames = stereo_tone(24, block);
    {
        const store_ptr store = make_store();
        ASSERT_TRUE(store);
        for (std::size_t i = 0; i < 8; ++i) ASSERT_TRUE(store->push(frames[i]));
        std::this_thread::sleep_for(std::chrono::milliseconds(600));  // 400 ms queued
        for (std::size_t i = 8; i < 16; ++i) ASSERT_TRUE(store->push(frames[i]));
        store->complete();
        for (std::size_t i = 16; i < 24; ++i) ASSERT_TRUE(store->push(frames[i]));
        store->complete();
    }
    expect_sounding_frames(24.0 * block);
}

// Every channel count plays at its true length with every channel where it
// belongs on the stereo device: OpenAL Soft's own formats for quad, 5.1, 6.1
// and 7.1, the store's downmix for the rest. Each channel carries a tone of
// its own; 'L' and 'R' are heard on that side (OpenAL Soft's panning lets a
// little of a rear channel through to the other side), 'B' on both alike,
// and '-' (LFE) on neither, as a stereo downmix leaves it out.
TEST(OpenalPlayback, EveryChannelCountPlaysAtItsLengthWithEachChannelInItsPlace) {
    struct layout_case {
        int channels;
        const char* sides;
    };
    const layout_case cases[] = {
        {3, "LRB"}, {4, "LRLR"}, {5, "LRBLR"}, {6, "LRB-LR"}, {7, "LRB-BLR"}, {8, "LRB-LRLR"}, {10, "LRB-LRLRBB"},
    };
    const int samples = rate / 2;
    for (const layout_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels");
        std::vector<tone> tones;
        for (int channel = 0; channel < c.channels; ++channel) tones.push_back({300.0 + 150.0 * channel, 0.15});
        const std::vector<std::int16_t> signal = sine_wave(samples, rate, tones);
        const std::vector<frame_ptr> frames = audio_frames(signal, rate, c.channels, samples / 8);
        const std::optional<wave_file> wave = play(frames);
        ASSERT_TRUE(wave);
        const extent sound = sound_extent(*wave);
        EXPECT_NEAR(double(sound.frames()), samples, 1);
        for (int channel = 0; channel < c.channels; ++channel) {
            SCOPED_TRACE("channel " + std::to_string(channel));
            const double hertz = tones[std::size_t(channel)].hertz;
            const double left = tone_amplitude(*wave, 0, sound.first, sound.frames(), hertz);
            const double right = tone_amplitude(*wave, 1, sound.first, sound.frames(), hertz);
            switch (c.sides[channel]) {
                case 'L':
                    EXPECT_GT(left, 0.09);
                    EXPECT_LT(right, left / 3);
                    break;
                case 'R':
                    EXPECT_GT(right, 0.09);
                    EXPECT_LT(left, right / 3);
                    break;
                case 'B':
                    EXPECT_GT(left, 0.05);
                    EXPECT_NEAR(left, right, 0.005);
                    break;
                default:
                    EXPECT_LT(left, 0.005);
                    EXPECT_LT(right, 0.005);
            }
        }
        // The frame keeps its own block as it was.
        const audio_ptr first = frames.front()->get_audio();
        EXPECT_EQ(first->channels(), c.channels);
        EXPECT_EQ(std::memcmp(first->data(), signal.data(), std::size_t(first->size())), 0);
    }
}

// Store A's audio stops when A goes; B, started first, plays all of its own
// through the same device. After both have gone the device closes, and a new
// store opens it again (the wave writer starts a new file).
TEST(OpenalPlayback, StoresShareTheDeviceAndReopenIt) {
    const int block = rate / 10;
    const std::vector<frame_ptr> a_frames = stereo_tone(8, block);
    const std::vector<frame_ptr> b_frames = stereo_tone(16, block, 660);
    {
        const store_ptr b = make_store();
        store_ptr a = make_store();
        ASSERT_TRUE(a && b);
        EXPECT_NE(a, b);
        for (int i = 0; i < 8; ++i) ASSERT_TRUE(b->push(b_frames[std::size_t(i)]));
        for (const frame_ptr& frame : a_frames) ASSERT_TRUE(a->push(frame));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        a.reset();
        for (std::size_t i = 8; i < b_frames.size(); ++i) ASSERT_TRUE(b->push(b_frames[i]));
        b->complete();
    }
    std::optional<wave_file> wave = closed_output();
    ASSERT_TRUE(wave);
    const extent sound = sound_extent(*wave);
    EXPECT_NEAR(double(sound.frames()), 16.0 * block, 1);
    const std::size_t early = sound.first + std::size_t(block);
    const std::size_t late = sound.end - 8 * std::size_t(block);
    for (int channel : {0, 1}) {
        EXPECT_GT(tone_amplitude(*wave, channel, early, std::size_t(block), 440), 0.25);
        EXPECT_GT(tone_amplitude(*wave, channel, early, std::size_t(block), 660), 0.25);
        EXPECT_LT(tone_amplitude(*wave, channel, late, 8 * std::size_t(block), 440), 0.005);
        EXPECT_GT(tone_amplitude(*wave, channel, late, 8 * std::size_t(block), 660), 0.29);
    }

    const std::vector<frame_ptr> c_frames = stereo_tone(8, 1200, 880);
    wave = play(c_frames);
    ASSERT_TRUE(wave);
    const extent again = sound_extent(*wave);
    EXPECT_NEAR(double(again.frames()), 8 * 1200, 1);
    EXPECT_GT(tone_amplitude(*wave, 0, again.first, again.frames(), 880), 0.29);
    EXPECT_LT(tone_amplitude(*wave, 0, again.first, again.frames(), 660), 0.005);
}

// A block OpenAL refuses leaves the buffer holding what it played before;
// queuing it anyway would play that again.
TEST(OpenalPlayback, RefusedBlocksNeverReplayOldSound) {
    const int block = rate / 20;
    const std::vector<frame_ptr> frames = stereo_tone(16, block);
    const std::vector<std::int16_t> silence(2 * block);
    // A negative rate, and a rate of 0.
    const frame_ptr refused[] = {audio_frame(-rate, 2, silence.data(), block), audio_frame(0, 2, silence.data(), block)};
    {
        const store_ptr store = make_store();
        ASSERT_TRUE(store);
        // Every buffer has played once before the refusals begin.
        for (std::size_t i = 0; i < 8; ++i) ASSERT_TRUE(store->push(frames[i]));
        store->complete();
        for (std::size_t i = 8; i < 16; ++i) {
            EXPECT_FALSE(store->push(refused[i % 2]));
            ASSERT_TRUE(store->push(frames[i]));
        }
        store->complete();
    }
    expect_sounding_frames(16.0 * block);
}

// The store as a player's clock: the pts of what is heard, against the
// device's own count of what it has written, and held while paused.
TEST(OpenalPlayback, ClockFollowsTheDeviceAndHoldsWhilePaused) {
    const int block = rate / 50;
    std::vector<frame_ptr> frames = stereo_tone(40, block);
    for (std::size_t k = 0; k < frames.size(); ++k) frames[k]->set_pts(10.0 + 0.02 * double(k));
    const store_ptr store = make_store();
    ASSERT_TRUE(store);
    playback_clock* clock = dynamic_cast<playback_clock*>(store.get());
    ASSERT_NE(clock, nullptr);
    double seconds = 0, device = 0;
    ASSERT_TRUE(store->push(frames[0]));
    EXPECT_FALSE(clock->clock_time(seconds)) << "runs before it started";
    clock->start_clock();
    ASSERT_TRUE(clock->clock_time(seconds));
    ASSERT_TRUE(clock->device_time(device));
    // Heard since it started: what the device wrote since, at most one block.
    const double started_device = device - (seconds - 10.0);
    for (std::size_t k = 1; k < 20; ++k) ASSERT_TRUE(store->push(frames[k]));
    ASSERT_TRUE(clock->clock_time(seconds));
    ASSERT_TRUE(clock->device_time(device));
    EXPECT_GE(seconds, 10.0 + 0.02 * 10);
    EXPECT_NEAR(seconds - 10.0, device - started_device, 0.025);
    clock->pause_clock(true);
    EXPECT_FALSE(clock->clock_time(seconds));
    EXPECT_FALSE(store->push(frames[20]));
    EXPECT_EQ(last_error(), "playback is paused");
    double paused_device = 0;
    ASSERT_TRUE(clock->device_time(paused_device));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    clock->pause_clock(false);
    double resumed = 0, resumed_device = 0;
    ASSERT_TRUE(clock->clock_time(resumed));
    ASSERT_TRUE(clock->device_time(resumed_device));
    // The device ran on while the clock held.
    EXPECT_GT(resumed_device - paused_device, 0.1);
    EXPECT_NEAR(resumed - 10.0, paused_device - started_device, 0.03);
    for (std::size_t k = 20; k < frames.size(); ++k) ASSERT_TRUE(store->push(frames[k]));
    store->complete();
    EXPECT_FALSE(clock->clock_time(seconds));
}

TEST(OpenalPlayback, PluginMakesStoresForAnyUriAndNoInputs) {
    const auto found = vesk::brevane::find_plugin<corvane_plugin>("corvane", "output", "openal:");
    EXPECT_EQ(found.module_name, "openal");
    const boost::shared_ptr<corvane_plugin> plugin = found.object;
    ASSERT_TRUE(plugin);
    const store_ptr first = plugin->store(L"", frame_ptr());
    const store_ptr second = plugin->store(L"openal:anything", frame_ptr(new frame_type));
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_TRUE(first->init() && second->init());
    EXPECT_FALSE(plugin->input(L"openal:"));
    EXPECT_FALSE(plugin->load(boost::filesystem::path("sound/file.wav")));
}

}  // namespace
