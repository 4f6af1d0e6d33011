/*
 * Decodes a batch on several threads while the calling thread hands the pictures out in order. run
 * opens the decoders it lacks, gives each one in use a thread, and lets the threads take stretches
 * from a shared counter. A picture lands in the slot of its index in frames; the caller waits for
 * the slots in turn and moves each picture out to the sink. One mutex guards slots, counters, stop
 * flag and failure text. orient has to come before the first run, as a decoder takes its
 * orientation when it is opened.
 */
#include "ffmpeg_decoder_pool.hpp"

#include "brevane/refusal.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace vesk {
namespace corvane {
namespace cv {
namespace {

// Stretches a decoder may start ahead of the one being handed out, for each decoder.
constexpr std::size_t stretches_ahead_per_decoder = 2;

}  // namespace

struct decoder_pool::decoder {
    std::unique_ptr<video_track> track;
    picture_converter converter;
    explicit decoder(const std::string& pixel) : converter(pixel) {}
};

decoder_pool::decoder_pool(ffmpeg_location where, int stream, const video_track& model, int threads, std::string pixel,
                           int width, int height)
    : where_(std::move(where)),
      stream_(stream),
      model_(model),
      threads_(threads),
      pixel_(std::move(pixel)),
      width_(width),
      height_(height) {}

// Defined here because the unique_ptrs in decoders_ need the complete decoder type to delete it.
decoder_pool::~decoder_pool() = default;

// Only the shortfall is opened: with 2 decoders kept and count 4, two more are made. A failure
// keeps those already added, and a later batch goes on from there.
bool decoder_pool::open_decoders(int count) {
    while (static_cast<int>(decoders_.size()) < count) {
        input_context context = open_demuxer(where_);
        if (!context) return false;
        // The file is opened anew by its location, so its streams may no longer match those the
        // model was read from.
        if (stream_ >= static_cast<int>(context->nb_streams))
            return brevane::refuse("'" + where_.shown + "' changed while it was open");
        auto reader = std::make_unique<packet_reader>(std::move(context), where_, stream_, model_.table());
        auto made = std::make_unique<decoder>(pixel_);
        made->converter.scale_to(width_, height_);
        made->converter.orient(orientation_);
        made->track = video_track::open_like(model_, std::move(reader), threads_);
        if (!made->track) return false;
        decoders_.push_back(std::move(made));
    }
    return true;
}

bool decoder_pool::run(const std::vector<int>& frames, const std::vector<std::size_t>& stretches, int decoders,
                       const picture_sink& sink) {
    const std::size_t stretch_count = stretches.size();
    // At least one decoder is asked for, but never more than there are stretches: 8 decoders for 3
    // stretches use 3.
    const int used = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(std::max(decoders, 1)), stretch_count));
    if (!open_decoders(used)) return false;

    std::mutex lock;
    std::condition_variable changed;
    std::vector<tessane::ts::picture_ptr> made(frames.size());
    std::vector<bool> ready(frames.size(), false);
    std::size_t next_stretch = 0;     // the next stretch a decoder takes
    std::size_t handing = 0;          // the stretch whose pictures sink is being given
    bool stop = false;
    std::string failure;
    const std::size_t ahead = stretches_ahead_per_decoder * static_cast<std::size_t>(used);

    const auto work = [&](decoder& own) {
        for (;;) {
            std::size_t stretch = 0;
            {
                std::unique_lock<std::mutex> held(lock);
                // With 3 decoders ahead is 6, so while stretch 0 is handed out only stretches 0 to
                // 5 may be taken; the sixth waits until handing moves on.
                changed.wait(held, [&] { return stop || next_stretch >= stretch_count || next_stretch < handing + ahead; });
                if (stop || next_stretch >= stretch_count) return;
                stretch = next_stretch++;
            }
            // Stretches {0, 4, 9} of 12 frames cover the indices 0-3, 4-8 and 9-11; the last one
            // ends with the batch.
            const std::size_t end = stretch + 1 < stretch_count ? stretches[stretch + 1] : frames.size();
            for (std::size_t i = stretches[stretch]; i < end; ++i) {
                // Cleared so that a reason found after a failure belongs to this frame.
                brevane::clear_refusal();
                const AVFrame* decoded = own.track->frame(frames[i]);
                tessane::ts::picture_ptr picture = decoded ? own.converter.convert(*decoded) : nullptr;
                std::lock_guard<std::mutex> held(lock);
                if (!picture) {
                    // The first failure is kept; those of other decoders that follow it do not
                    // replace it.
                    if (failure.empty())
                        failure = brevane::last_refusal().empty() ? "no picture for frame " + std::to_string(frames[i])
                                                                  : brevane::last_refusal();
                    stop = true;
                }
                if (stop) {
                    changed.notify_all();
                    return;
                }
                made[i] = std::move(picture);
                ready[i] = true;
                // Threads and caller wait on the same variable for different conditions, so waking
                // just one could wake the wrong one.
                changed.notify_all();
            }
        }
    };

    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(used));
    bool done = true;
    try {
        for (int i = 0; i < used; ++i) threads.emplace_back(work, std::ref(*decoders_[static_cast<std::size_t>(i)]));
    } catch (const std::system_error&) {
        // Threads already started are told to stop and are still joined below; destroying a
        // joinable std::thread would end the process.
        std::lock_guard<std::mutex> held(lock);
        failure = "cannot start a thread for a decoder";
        stop = true;
        done = false;
    }
    std::size_t stretch = 0;
    for (std::size_t i = 0; i < frames.size() && done; ++i) {
        while (stretch + 1 < stretch_count && stretches[stretch + 1] <= i) ++stretch;
        tessane::ts::picture_ptr picture;
        {
            std::unique_lock<std::mutex> held(lock);
            if (handing != stretch) {
                handing = stretch;
                changed.notify_all();
            }
            changed.wait(held, [&] { return ready[i] || stop; });
            // A ready picture is handed out even after a stop, so the sink gets the unbroken run
            // of pictures before the first missing one.
            if (!ready[i]) {
                done = false;
                break;
            }
            picture = std::move(made[i]);
        }
        done = sink(frames[i], picture);
    }
    {
        // Reached also when the sink returned false, to release threads still decoding or waiting
        // for room before the join.
        std::lock_guard<std::mutex> held(lock);
        stop = true;
        changed.notify_all();
    }
    for (std::thread& thread : threads) thread.join();
    // The reason was noted on a decoder's thread; it is recorded again here on the caller's.
    if (!failure.empty()) return brevane::refuse(failure);
    return done;
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
