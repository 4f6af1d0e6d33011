/*
 * Builds a frame for opening a store by filling in the picture or sound the first frame lacks, as
 * far as the input declares them, and setting the duration to one frame period. The given frame is
 * not altered: changes go into a copy, made only when something differs.
 */
#include "corvane/cv/store_sample.hpp"

#include "brevane/uri.hpp"
#include "corvane/cv/audio.hpp"
#include "tessane/make_picture.hpp"

#include <cstring>
#include <optional>
#include <string>

namespace vesk {
namespace corvane {
namespace cv {
namespace {

std::optional<int> property_count(const input_type& input, const std::string& key) {
    // The first entry with the key decides; later duplicates are not looked at.
    for (const property& entry : input.properties())
        if (entry.key == key) return brevane::parse_count(entry.value);
    return std::nullopt;
}

}  // namespace

frame_ptr store_sample(const frame_ptr& first, const input_type& input) {
    if (!first) return first;
    picture_ptr picture = first->get_image();
    audio_ptr audio = first->get_audio();
    bool added = false;
    const int width = input.get_width(), height = input.get_height();
    if (!picture && input.has_video() && width > 0 && height > 0) {
        picture = tessane::ts::make_picture<tessane::ts::r8g8b8>(width, height);
        if (picture && picture->data()) {
            std::memset(picture->data(), 0, static_cast<std::size_t>(picture->size()));
            added = true;
        } else {
            // The first frame's picture was null above, so this drops one that came without data.
            picture = first->get_image();
        }
    }
    if (!audio && input.has_audio()) {
        const auto rate = property_count(input, "audio.sample_rate"), channels = property_count(input, "audio.channels");
        if (rate && channels && *rate > 0 && *channels > 0) {
            audio = audio_ptr(new audio_block(pcm16_block(*rate, *channels, 0)));
            added = true;
        }
    }
    // At 30 fps a first frame of 0.033 s differs from 1/30, so it is copied even with nothing
    // added.
    const double frame = input.has_video() && input.fps() > 0 ? 1.0 / input.fps() : first->get_duration();
    if (!added && frame == first->get_duration()) return first;
    frame_ptr sample(new frame_type(*first));
    sample->set_image(picture);
    sample->set_audio(audio);
    sample->set_duration(frame);
    return sample;
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
