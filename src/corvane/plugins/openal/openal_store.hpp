#pragma once
// Plays the audio of pushed frames on the default OpenAL device. Eight buffers
// are used in turn; a push waits while all eight are queued and none has
// finished, which holds a producer to the playback rate. All stores of the
// module share one device and one context, open while any store lives.
//
// OpenAL keeps one error state per context, so a store never learns of its
// own failures from it alone: every block is checked before OpenAL sees it,
// and each call whose error is read runs under the module's lock, with the
// read, so that no other store's call comes between.
#include "corvane/cv/playback_clock.hpp"
#include "corvane/cv/store_type.hpp"
#include "corvane/plugins/openal/openal_channels.hpp"

#include <AL/al.h>
#include <boost/circular_buffer.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

#define CORVANE_OPENAL_EXPORT __attribute__((visibility("default")))

namespace vesk {
namespace corvane {
namespace cv {

class CORVANE_OPENAL_EXPORT openal_store : public store_type, public playback_clock {
public:
    openal_store();
    // A store owns its source and buffers and holds one reference on the
    // shared device: nothing copies it.
    openal_store(const openal_store&) = delete;
    openal_store& operator=(const openal_store&) = delete;
    ~openal_store() override;

    // True when the module's context exists; every store answers alike.
    bool init() override;
    // Queues the frame's audio; true when it was queued. False, with the
    // reason recorded, for a frame without usable audio, for a block whose
    // rate or channel count differs from the blocks still queued, and once
    // the device has gone away (unplugged, or its output failed).
    bool push(frame_ptr frame) override;
    // Stops the source and frees every buffer; the queued audio is discarded.
    frame_ptr flush() override;
    // Plays what is queued to its end (starting the source if it has not
    // started) and stops it. Returns early when the device goes away, with
    // the reason recorded.
    void complete() override;
    // True while the source plays with three or more buffers free.
    bool empty() override;

    // Starts the source unless it is playing.
    void play();
    // Takes finished buffers back, waiting in 10 ms steps while none is free
    // and the device is there.
    void recover();
    // Waits microseconds / 1000 milliseconds.
    void sleep(int microseconds);

    // The clock of a player: the pts of the sound being heard, from the
    // source's sample offset in the queued blocks. A paused store refuses
    // pushes until it is resumed or flushed.
    bool clock_time(double& seconds) override;
    bool device_time(double& seconds) override;
    void start_clock() override;
    void pause_clock(bool paused) override;

    // For inspection: the source (0 without a context) and the free buffers.
    ALuint source_name() const { return source; }
    std::size_t free_buffers() const { return buffers.size(); }

private:
    static constexpr unsigned int BUFFER_COUNT = 8;

    ALint source_state() const;
    // Takes back the buffers that have played; how many there were.
    ALint reclaim_processed();
    void stop_and_reclaim();
    bool queue_block(const audio_block& block, double pts);
    bool buffer_and_queue(const void* data, ALsizei bytes, ALenum format, const audio_block& block, double pts);
    // Whether the device still plays; records the reason when it does not.
    bool device_present();

    // Free buffer names: leave at the front, come back at the back.
    boost::circular_buffer<ALuint> buffers;
    // A buffer queued on the source and the stretch of media time it holds.
    struct queued_buffer {
        ALuint name = 0;
        double pts = 0.0;
        int samples = 0;
        int frequency = 1;
    };
    // The buffers queued on the source, oldest first.
    boost::circular_buffer<queued_buffer> queued;
    ALuint source = 0;
    // The format and rate of the blocks queued now; OpenAL takes no other.
    ALenum queued_format = 0;
    int queued_frequency = 0;
    multichannel_formats formats;
    // Stereo made from blocks with no format of their own, and blocks
    // converted to what OpenAL plays, reused.
    std::vector<std::int16_t> downmixed, converted_shorts;
    std::vector<float> converted_floats;
    // Whether the module's context existed when this store was made.
    bool has_context = false;
    bool paused = false;
    // The last clock reading and when it was first seen: OpenAL moves the
    // offset once per mixing period, the time in between is the wall clock's.
    double last_reading = -1.0;
    double reading_seen_at = 0.0;
};

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
