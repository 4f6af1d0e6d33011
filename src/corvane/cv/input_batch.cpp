// Batches of frames from an input: the positions asked are made once each, in
// increasing order, and handed back in the order asked.
#include "corvane/cv/input_type.hpp"

#include "brevane/refusal.hpp"
#include "brevane/stop_request.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vesk {
namespace corvane {
namespace cv {
namespace {

// Names the last valid index, so for 10 frames the range reads 0..9.
std::string outside(int position, int frames) {
    return "frame " + std::to_string(position) + " is outside 0.." + std::to_string(frames - 1) + " (" +
           std::to_string(frames) + " frames)";
}

// Nine significant digits without trailing zeros: 0.04 stays "0.04", where std::to_string would
// write "0.040000".
std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", seconds);
    return text;
}

}  // namespace

// At 25 fps, 0.13 s is 3.25 frames in and so falls in frame 3. The negated comparison also turns
// NaN away, which a plain seconds < 0 would let through.
int input_type::position_at_time(double seconds) {
    const int frames = get_frames();
    if (!(seconds >= 0.0) || frames <= 0) return -1;
    // A frame's own start, k / fps through a double, may come back a hair short of k.
    const double at = std::floor(seconds * fps() + 1e-6);
    // The bound is checked while the value is still a double, because converting one past the int
    // range would be undefined.
    return at < static_cast<double>(frames) ? static_cast<int>(at) : -1;
}

// Lists every frame as a place where decoding can start: 3 frames give 0, 1, 2. A negative frame
// count is taken as 0 so that it cannot become a huge size.
std::vector<int> input_type::decode_starts() {
    std::vector<int> starts(static_cast<std::size_t>(std::max(get_frames(), 0)));
    for (std::size_t k = 0; k < starts.size(); ++k) starts[k] = static_cast<int>(k);
    return starts;
}

// Seeks and fetches one position after another and ignores the decoder count. It leaves the
// input's position moved; for_frames_at puts it back.
bool input_type::fetch_sorted(const std::vector<int>& positions, const frame_sink& sink, int) {
    for (const int position : positions) {
        seek(position, false);
        // Without this, a reason left by an earlier call would be taken for this fetch's own, and
        // the fallback text below would not be set.
        brevane::clear_refusal();
        const frame_ptr frame = fetch();
        if (!frame) {
            if (brevane::last_refusal().empty()) brevane::set_refusal("no frame " + std::to_string(position));
            return false;
        }
        if (!sink(position, frame)) return false;
    }
    return true;
}

// Checks every position before fetching any, so a bad one costs no decoding. Duplicates are
// merged, fetch_sorted makes each frame once, and the sink receives it with all the places in the
// request that asked for it.
bool input_type::for_frames_at(const std::vector<int>& positions, const batch_sink& sink, int decoders) {
    const int count = get_frames();
    for (const int position : positions)
        if (position < 0 || position >= count) return brevane::refuse(outside(position, count));
    if (positions.empty()) return true;
    // Every place asked, ordered by position: a position's places lie side by side.
    std::vector<std::size_t> places(positions.size());
    for (std::size_t i = 0; i < places.size(); ++i) places[i] = i;
    // Stability keeps equal positions in the order asked, so the first place handed to the sink is
    // the earliest one.
    std::stable_sort(places.begin(), places.end(),
                     [&](std::size_t a, std::size_t b) { return positions[a] < positions[b]; });
    // Asked for {5, 2, 5}, places is {1, 0, 2}, wanted is {2, 5} and first_place ends as {0, 1,
    // 3}; frame 5 then goes to the two places from index 1, which are 0 and 2.
    std::vector<int> wanted;
    std::vector<std::size_t> first_place;  // for each position wanted, where its places begin
    for (std::size_t i = 0; i < places.size(); ++i) {
        const int position = positions[places[i]];
        if (!wanted.empty() && wanted.back() == position) continue;
        wanted.push_back(position);
        first_place.push_back(i);
    }
    // The closing entry lets the last position's number of places be found by the same subtraction
    // as the others.
    first_place.push_back(places.size());

    std::vector<bool> given(wanted.size(), false);
    const int was = get_position();
    bool done = fetch_sorted(
        wanted,
        [&](int position, const frame_ptr& frame) {
            // Finding the frame by its position means the order of arrival does not matter. An
            // empty, repeated or unrequested frame is refused before the index is used on
            // first_place.
            const auto at = std::lower_bound(wanted.begin(), wanted.end(), position);
            const auto which = static_cast<std::size_t>(at - wanted.begin());
            if (at == wanted.end() || *at != position || given[which] || !frame)
                return brevane::refuse("the input made frame " + std::to_string(position) + ", not asked for");
            if (brevane::stop_requested()) return brevane::refuse(brevane::stopped_reason);
            given[which] = true;
            // The places pointer looks into a local vector, so the sink must not keep it after
            // returning.
            return sink(frame, places.data() + first_place[which], first_place[which + 1] - first_place[which]);
        },
        decoders);
    // The caller's position is restored whether or not the batch succeeded.
    seek(was, false);
    // A fetch_sorted that reports success but skipped a position is still turned into a failure.
    for (std::size_t i = 0; done && i < given.size(); ++i)
        if (!given[i]) done = brevane::refuse("the input gave no frame " + std::to_string(wanted[i]));
    return done;
}

// Fills the result by place, so it lines up with the positions asked whatever order the frames
// were made in.
bool input_type::frames_at(const std::vector<int>& positions, std::vector<frame_ptr>& frames, int decoders) {
    frames.assign(positions.size(), frame_ptr());
    const bool done = for_frames_at(
        positions,
        [&](const frame_ptr& frame, const std::size_t* places, std::size_t count) {
            frames[places[0]] = frame;
            // A position asked again gets a frame of its own over the same picture and block.
            for (std::size_t i = 1; i < count; ++i) frames[places[i]] = frame_ptr(new frame_type(*frame));
            return true;
        },
        decoders);
    // A failed batch leaves no half-filled list behind.
    if (!done) frames.clear();
    return done;
}

// Works like a half-open range: 0 to 10 by 3 gives 0, 3, 6, 9, and 10 to 0 by -5 gives 10, 5. A
// range that runs the wrong way is empty and succeeds.
bool input_type::positions_in_range(int start, int stop, int step, std::vector<int>& positions) {
    positions.clear();
    if (step == 0) return brevane::refuse("a range of frames needs a step other than 0");
    const std::int64_t span = step > 0 ? std::int64_t{stop} - start : std::int64_t{start} - stop;
    if (span <= 0) return true;
    // Widening before negating matters for INT_MIN, whose negation does not fit an int.
    const std::int64_t magnitude = step > 0 ? step : -std::int64_t{step};
    // Rounds up: a span of 10 with step 3 gives (10 + 2) / 3 = 4 positions.
    const std::int64_t count = (span + magnitude - 1) / magnitude;
    // The first and last positions bound every other; they are checked before the range is listed.
    const std::int64_t last = start + (count - 1) * std::int64_t{step};
    const int frames = get_frames();
    for (const std::int64_t end : {std::int64_t{start}, last})
        if (end < 0 || end >= frames) return brevane::refuse(outside(static_cast<int>(end), frames));
    positions.resize(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) positions[static_cast<std::size_t>(i)] = static_cast<int>(start + i * step);
    return true;
}

bool input_type::positions_at_times(const std::vector<double>& seconds, std::vector<int>& positions) {
    positions.clear();
    positions.reserve(seconds.size());
    for (const double time : seconds) {
        const int position = position_at_time(time);
        if (position < 0) {
            // One time without a frame discards the positions already found, so the caller never
            // gets a partial list.
            positions.clear();
            return brevane::refuse("no frame is shown at " + seconds_text(time) + " s: the input's frames span 0.." +
                                   seconds_text(get_duration()) + " s");
        }
        positions.push_back(position);
    }
    return true;
}

// Cleared first, because a refused range ends here without frames_at ever touching the list.
bool input_type::frames_in_range(int start, int stop, int step, std::vector<frame_ptr>& frames, int decoders) {
    std::vector<int> positions;
    frames.clear();
    return positions_in_range(start, stop, step, positions) && frames_at(positions, frames, decoders);
}

bool input_type::frames_at_times(const std::vector<double>& seconds, std::vector<frame_ptr>& frames, int decoders) {
    std::vector<int> positions;
    frames.clear();
    return positions_at_times(seconds, positions) && frames_at(positions, frames, decoders);
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
