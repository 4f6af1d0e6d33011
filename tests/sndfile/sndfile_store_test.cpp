// The sndfile store: files written from the input, read back by libsndfile.
#include "sound_files.hpp"

#include "brevane/find_plugin.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace cv = vesk::corvane::cv;
namespace sf = sound_files;

namespace {

// The last field is compared with the whole libsndfile format word, container and encoding
// together, so a row states both. The 24-bit and float sources are expected to come out as 16-bit
// PCM too.
struct round_trip_case {
    const char* name;
    const char* source;     // made by sox
    const char* sox_options;
    const char* target;
    int target_format;      // what libsndfile finds in the written file
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// round_trip_case. Without it, failure messages would show the raw bytes of the struct instead of
// the row's name.
void PrintTo(const round_trip_case& c, std::ostream* out) { *out << c.name; }

class round_trip : public testing::TestWithParam<round_trip_case> {};

// input -> store -> libsndfile: the samples come back as libsndfile reads the source.
TEST_P(round_trip, keeps_every_sample) {
    // The source is read by libsndfile directly as the reference, then sent through input and
    // store. Both sides are read as 16-bit shorts, which is why a 24-bit source can still match
    // its 16-bit target exactly.
    const round_trip_case& c = GetParam();
    ASSERT_TRUE(sf::sox(std::string("-n ") + c.sox_options + " " + c.source + " synth 1 sine 440"));
    const sf::sound source = sf::read(sf::path(c.source));
    // An unreadable source yields zero frames and no samples, and an equally empty target would
    // then compare as equal.
    ASSERT_GT(source.info.frames, 0);

    const cv::input_ptr input = cv::create_input(sf::path(c.source));
    ASSERT_TRUE(input);
    // The fetched frame gives the store a sample of what is coming. Fetching it does not use it
    // up, since push_all seeks to frame 0 before its first push.
    const cv::store_ptr store = cv::create_store(sf::path(c.target), input->fetch());
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->init());
    ASSERT_TRUE(sf::push_all(*input, *store));
    // Has to come before the read below, because the target gets its name on completion.
    store->complete();

    const sf::sound target = sf::read(sf::path(c.target));
    EXPECT_EQ(target.info.format, c.target_format);
    EXPECT_EQ(target.info.samplerate, source.info.samplerate);
    EXPECT_EQ(target.info.channels, source.info.channels);
    EXPECT_EQ(target.info.frames, source.info.frames);
    EXPECT_TRUE(target.samples == source.samples);
}

// Between them the rows vary container, sample rate, channel count (1, 2 and 6) and source
// encoding. SF_ENDIAN_FILE in the AU row is zero, so it names the default byte order without
// changing the expected value.
INSTANTIATE_TEST_SUITE_P(
    sndfile, round_trip,
    testing::Values(
        round_trip_case{"flac_to_wav", "in.flac", "-b 16 -r 48000 -c 2", "out.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        round_trip_case{"wav_to_flac", "in.wav", "-b 16 -r 48000 -c 2", "out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        round_trip_case{"24_bit_flac_to_aiff", "in24.flac", "-b 24 -r 44100 -c 2", "out.aiff",
                        SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        round_trip_case{"mono_wav_to_caf", "mono.wav", "-b 16 -r 22050 -c 1", "out.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16},
        round_trip_case{"six_channels_to_w64", "six.wav", "-b 16 -r 48000 -c 6", "out.w64",
                        SF_FORMAT_W64 | SF_FORMAT_PCM_16},
        round_trip_case{"float_wav_to_au", "float.wav", "-e floating-point -b 32 -r 11025 -c 2", "out.au",
                        SF_FORMAT_AU | SF_FORMAT_PCM_16 | SF_ENDIAN_FILE}),
    [](const testing::TestParamInfo<round_trip_case>& info) { return std::string(info.param.name); });

// Root mean square of the samples, accumulated in double because the squares of a second of audio
// would overflow an int. An empty vector gives 0 instead of a division by zero.
double rms(const std::vector<short>& values) {
    double sum = 0;
    for (short value : values) sum += static_cast<double>(value) * value;
    return values.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(values.size()));
}

TEST(sndfile_store, writes_ogg_as_vorbis_close_to_the_source) {
    ASSERT_TRUE(sf::sox("-n -b 16 -r 44100 -c 2 tone.flac synth 1 sine 440"));
    const sf::sound source = sf::read(sf::path("tone.flac"));
    const cv::input_ptr input = cv::create_input(sf::path("tone.flac"));
    ASSERT_TRUE(input);
    // With a null sample frame the store cannot know rate or channels at init(), so it has to take
    // them from the first block pushed. The 44100 Hz and two channels expected below come by that
    // route.
    const cv::store_ptr store = cv::create_store(sf::path("tone.ogg"), cv::frame_ptr());
    ASSERT_TRUE(store && store->init());
    ASSERT_TRUE(sf::push_all(*input, *store));
    store->complete();

    const sf::sound target = sf::read(sf::path("tone.ogg"));
    EXPECT_EQ(target.info.format, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    EXPECT_EQ(target.info.samplerate, 44100);
    EXPECT_EQ(target.info.channels, 2);
    // Stops the test on a mismatch, because the loop below indexes the target by the source's
    // sample count.
    ASSERT_EQ(target.info.frames, source.info.frames);
    std::vector<short> error(source.samples.size());
    for (std::size_t i = 0; i < error.size(); ++i) error[i] = static_cast<short>(target.samples[i] - source.samples[i]);
    // Lossy, but a tone survives Vorbis within a few per cent.
    EXPECT_LT(rms(error), 0.05 * rms(source.samples));
}

// One store gets good and bad frames in turn. The accepted blocks count 0 to 99 and then 100 to
// 149, while the refused ones start at 1000, 2000 or 150, so a wrongly written block would break
// the count or the length of 150.
TEST(sndfile_store, refuses_what_does_not_fit_the_file) {
    const cv::store_ptr store = cv::create_store(sf::path("pushed.wav"), cv::frame_ptr());
    ASSERT_TRUE(store && store->init());
    // A null frame and a frame without audio are both refused, and neither fixes the rate or
    // channels: the next push still chooses 22050 Hz mono.
    EXPECT_FALSE(store->push(cv::frame_ptr()));
    EXPECT_FALSE(store->push(cv::frame_ptr(new cv::frame_type)));
    EXPECT_TRUE(store->push(sf::audio_frame(22050, 1, 100, 0)));        // sets rate and channels
    EXPECT_FALSE(store->push(sf::audio_frame(44100, 1, 100, 1000)));    // another rate
    EXPECT_FALSE(store->push(sf::audio_frame(22050, 2, 100, 2000)));    // other channels
    EXPECT_TRUE(store->push(sf::audio_frame(22050, 1, 0, 0)));          // nothing to write
    EXPECT_TRUE(store->push(sf::audio_frame(22050, 1, 50, 100)));
    store->complete();
    EXPECT_FALSE(store->push(sf::audio_frame(22050, 1, 50, 150)));      // closed

    const sf::sound written = sf::read(sf::path("pushed.wav"));
    EXPECT_EQ(written.info.samplerate, 22050);
    EXPECT_EQ(written.info.channels, 1);
    ASSERT_EQ(written.samples.size(), 150u);
    for (std::size_t i = 0; i < written.samples.size(); ++i) ASSERT_EQ(written.samples[i], static_cast<short>(i)) << i;
}

TEST(sndfile_store, init_tells_whether_the_file_can_be_written) {
    const cv::frame_ptr stereo_48k = sf::audio_frame(48000, 2, 10);
    const cv::frame_ptr stereo_44k = sf::audio_frame(44100, 2, 10);
    struct {
        const char* file;
        // A row's cv::frame_ptr() is a temporary bound to this reference. Brace initialisation of
        // the aggregate keeps it alive as long as the array.
        const cv::frame_ptr& sample;
        bool usable;
    } cases[] = {
        {"no_such_directory/out.wav", stereo_48k, false},
        {"no_such_directory/out.flac", cv::frame_ptr(), false},
        {"out.opus", stereo_44k, false},  // Opus has no 44.1 kHz
        {"out.opus", stereo_48k, true},
        {"out.htk", stereo_48k, false},   // mono only
    };
    // Row order matters for out.opus: the refused 44.1 kHz row has to run first, since the usable
    // row leaves a file of that name and the check for no file would then fail.
    for (const auto& c : cases) {
        const cv::store_ptr store = cv::create_store(sf::path(c.file), c.sample);
        ASSERT_TRUE(store) << c.file;
        // Creating the store succeeds in every row, so init() is what reports an unusable path or
        // layout. After a failed init(), push() has to refuse and complete() has to leave nothing
        // behind.
        EXPECT_EQ(store->init(), c.usable) << c.file;
        EXPECT_EQ(store->push(c.sample), c.usable) << c.file;
        store->complete();
        // A store that cannot work leaves no file.
        const std::string file = std::string(c.file).substr(0, std::string(c.file).find('?'));
        // file_size() answers -1 for a missing file, so a value of zero or more means that it
        // exists.
        EXPECT_EQ(sf::file_size(sf::path(file)) >= 0, c.usable) << c.file;
    }
    // A parameter the module does not take is refused before it sees the URI.
    EXPECT_FALSE(cv::create_store(sf::path("query.wav?quality=best"), stereo_48k));
    EXPECT_EQ(cv::last_error(), "module sndfile refused '" + sf::path("query.wav?quality=best") +
                                    "': unknown parameter 'quality'; it takes bits, title, artist, album, date, track, genre, comment, "
                                    "copyright, encoder");
    // libsndfile cannot write MPEG layer II: the module is not offered it
    // (the ffmpeg module may be).
    EXPECT_NE(vesk::brevane::find_plugin("corvane", "output", sf::path("out.mp2")).module_name, "sndfile");
}

TEST(sndfile_store, complete_puts_a_valid_file_in_place_and_dropping_it_changes_nothing) {
    {
        const cv::store_ptr store = cv::create_store(sf::path("never.wav"), cv::frame_ptr());
        ASSERT_TRUE(store && store->init());
        // A refused push does not count as a block, so complete() below still has to produce the
        // empty file.
        EXPECT_FALSE(store->push(cv::frame_ptr(new cv::frame_type)));
        EXPECT_EQ(sf::file_size(sf::path("never.wav")), -1) << "nothing in place before complete";
        store->complete();
    }
    // Never given a block: empty, yet a WAV file.
    const sf::sound never = sf::read(sf::path("never.wav"));
    EXPECT_EQ(never.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(never.info.frames, 0);
    // No block ever set a layout, so the two channels are the store's own default.
    EXPECT_EQ(never.info.channels, 2);

    // Dropped without complete: no file appears, an existing one is kept, and
    // no temporary file stays behind.
    sf::write_bytes(sf::path("kept.wav"), "an older file");
    for (const char* name : {"dropped.wav", "kept.wav"}) {
        SCOPED_TRACE(name);
        // The store goes out of scope at the end of each pass without complete(), which is the
        // drop being tested. The push before it makes sure there was audio to discard.
        const cv::store_ptr store = cv::create_store(sf::path(name), cv::frame_ptr());
        ASSERT_TRUE(store && store->init());
        EXPECT_TRUE(store->push(sf::audio_frame(8000, 2, 80)));
    }
    EXPECT_EQ(sf::file_size(sf::path("dropped.wav")), -1);
    // 13 is the length of "an older file", so the old content was neither replaced nor cut.
    EXPECT_EQ(sf::file_size(sf::path("kept.wav")), 13);
    EXPECT_EQ(sf::leftover_files(), std::vector<std::string>{});
}

}  // namespace
