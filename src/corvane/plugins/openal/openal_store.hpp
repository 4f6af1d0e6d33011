#pragma once
// Plays the audio of pushed frames on the default OpenAL device. Eight buffers
// are used in turn; a push waits while all eight are queued and none has
// finished, which holds a producer to the playback rate. All stores of the
// module share one device and one context, open while any store lives.
#include "corvane/cv/store_type.hpp"

#include <AL/al.h>
#include <boost/circular_buffer.hpp>

#include <cstddef>

#define CORVANE_OPENAL_EXPORT __attribute__((visibility("default")))

namespace vesk {
namespace corvane {
namespace cv {

class CORVANE_OPENAL_EXPORT openal_store : public store_type {
public:
    openal_store();
    // Member-wise: a copy shares the source and the buffer names.
    openal_store(const openal_store& other) = default;
    openal_store& operator=(const openal_store& other) = default;
    ~openal_store() override;

    // True when the module's context exists; every store answers alike.
    bool init() override;
    // Queues the frame's audio; true when it was queued.
    bool push(frame_ptr frame) override;
    // Stops the source and frees every buffer; the queued audio is discarded.
    frame_ptr flush() override;
    // Waits until the queued audio has played out, then stops the source; a
    // source that is not playing is stopped at once and its queue discarded.
    void complete() override;
    // True while the source plays with three or more buffers free.
    bool empty() override;

    // Starts the source unless it is playing.
    void play();
    // Takes finished buffers back, waiting in 10 ms steps while none is free.
    void recover();
    // Waits microseconds / 1000 milliseconds.
    void sleep(int microseconds);

    // For inspection: the source (0 without a context) and the free buffers.
    ALuint source_name() const { return source; }
    std::size_t free_buffers() const { return buffers.size(); }

private:
    static constexpr unsigned int BUFFER_COUNT = 8;

    ALint source_state() const;
    // Takes back the buffers that have played; how many there were.
    ALint reclaim_processed();
    void stop_and_reclaim();
    bool queue_block(const audio_block& block);
    bool buffer_and_queue(const audio_block& block);

    // Free buffer names: leave at the front, come back at the back.
    boost::circular_buffer<ALuint> buffers;
    // The names queued on the source, oldest first.
    boost::circular_buffer<ALuint> queued;
    ALuint source = 0;
    ALenum buffer_format = 0;
    // Whether the module's context existed when this store was made.
    bool has_context = false;
};

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
