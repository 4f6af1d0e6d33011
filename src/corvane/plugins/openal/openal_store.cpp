#include "corvane/plugins/openal/openal_store.hpp"

#include "brevane/refusal.hpp"

#include <AL/alc.h>
#include <boost/thread/recursive_mutex.hpp>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

namespace vesk {
namespace corvane {
namespace cv {
namespace {

// The device and context every store of the module shares, and how many
// stores hold them.
boost::recursive_mutex device_lock;
int references = 0;
ALCdevice* device = nullptr;
ALCcontext* context = nullptr;

void open_shared_device() {
    device = alcOpenDevice(nullptr);
    if (device != nullptr && alcGetError(device) == ALC_NO_ERROR) context = alcCreateContext(device, nullptr);
    if (context != nullptr) {
        alcMakeContextCurrent(context);
    } else if (device != nullptr) {
        // Without a context nothing would ever close the device.
        alcCloseDevice(device);
        device = nullptr;
    }
}

void close_shared_device() {
    if (context == nullptr) return;
    alcDestroyContext(context);
    alcCloseDevice(device);
    context = nullptr;
    device = nullptr;
}

void device_reference(int delta) {
    boost::recursive_mutex::scoped_lock lock(device_lock);
    if (delta > 0 && ++references == 1) open_shared_device();
    if (delta < 0 && --references == 0) close_shared_device();
}

bool shared_context_exists() {
    boost::recursive_mutex::scoped_lock lock(device_lock);
    return context != nullptr;
}

// Whether the block's bytes cover all of its sample frames.
template <typename Block>
bool holds_all_samples(const Block& block) {
    return block.samples() >= 0 && block.size() >= std::int64_t{block.samples()} * block.channels() * 2;
}

// Channels 2 and 3 of each six-channel frame: they are adjacent, four bytes at
// offset 4 of each 12-byte frame.
void copy_channels_2_and_3(const audio_block& six, pcm16_block& stereo) {
    const unsigned char* in = six.data();
    unsigned char* out = stereo.data();
    for (int i = 0; i < six.samples(); ++i) std::memcpy(out + std::size_t(i) * 4, in + std::size_t(i) * 12 + 4, 4);
}

}  // namespace

openal_store::openal_store() : buffers(BUFFER_COUNT), queued(BUFFER_COUNT) {
    device_reference(+1);
    // The context lives while any store holds the device, so this store's
    // answer never changes.
    has_context = shared_context_exists();
    if (!has_context) return;
    for (unsigned int i = 0; i < BUFFER_COUNT; ++i) {
        ALuint name = 0;
        alGenBuffers(1, &name);
        buffers.push_back(name);
    }
    alGenSources(1, &source);
    // On the listener, still, not directional and not attenuated by distance.
    alSourcei(source, AL_LOOPING, AL_FALSE);
    alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSource3f(source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    alSource3f(source, AL_DIRECTION, 0.0f, 0.0f, 0.0f);
    alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
}

openal_store::~openal_store() {
    if (has_context) {
        flush();
        while (!buffers.empty()) {
            alDeleteBuffers(1, &buffers.front());
            buffers.pop_front();
        }
        alDeleteSources(1, &source);
    }
    device_reference(-1);
}

bool openal_store::init() { return has_context || brevane::refuse("no audio device"); }

bool openal_store::push(frame_ptr frame) {
    // Without a context there are no names to use, and recover would wait forever.
    if (!has_context) return brevane::refuse("no audio device");
    if (!frame) return brevane::refuse("no frame");
    const audio_ptr block = frame->get_audio();
    recover();
    const bool accepted = block && queue_block(*block);
    if (!accepted) brevane::set_refusal(block ? "the audio block could not be queued" : "the frame carries no audio");
    if (buffers.empty() && source_state() != AL_PLAYING) alSourcePlay(source);
    return accepted;
}

frame_ptr openal_store::flush() {
    if (has_context) stop_and_reclaim();
    return {};
}

void openal_store::complete() {
    if (!has_context) return;
    recover();
    if (source_state() == AL_PLAYING) {
        while (buffers.size() != BUFFER_COUNT) {
            sleep(10000);
            recover();
            if (source_state() != AL_PLAYING) break;
        }
    }
    stop_and_reclaim();
}

bool openal_store::empty() { return has_context && source_state() == AL_PLAYING && buffers.size() > 2; }

void openal_store::play() {
    if (has_context && source_state() != AL_PLAYING) alSourcePlay(source);
}

void openal_store::recover() {
    if (!has_context) return;
    while (reclaim_processed() == 0 && buffers.empty()) sleep(10000);
}

void openal_store::sleep(int microseconds) {
    const int milliseconds = microseconds / 1000;
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

ALint openal_store::source_state() const {
    ALint state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state;
}

// A stopped source counts every buffer queued on it as played, even one
// queued after it stopped, which would come straight back unheard. Once all
// are back, the source is rewound to its initial state, so the next blocks
// wait for it to start again.
ALint openal_store::reclaim_processed() {
    ALint processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    for (ALint i = 0; i < processed && !queued.empty(); ++i) {
        ALuint name = 0;
        alSourceUnqueueBuffers(source, 1, &name);
        buffers.push_back(name);
        queued.pop_front();
    }
    if (buffers.size() == BUFFER_COUNT && source_state() == AL_STOPPED) alSourceRewind(source);
    return processed;
}

// A source that never started keeps its queue through alSourceStop and counts
// none of it as played, so that queue is taken off it as a whole.
void openal_store::stop_and_reclaim() {
    alSourceStop(source);
    reclaim_processed();
    if (queued.empty()) return;
    alSourcei(source, AL_BUFFER, 0);
    while (!queued.empty()) {
        buffers.push_back(queued.front());
        queued.pop_front();
    }
}

bool openal_store::queue_block(const audio_block& block) {
    buffer_format = block.channels() == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    if (block.channels() != 6) return buffer_and_queue(block);
    if (!holds_all_samples(block)) return false;
    pcm16_block stereo(block.frequency(), 2, block.samples());
    // The pool may have had no bytes to give.
    if (!holds_all_samples(stereo)) return false;
    copy_channels_2_and_3(block, stereo);
    return buffer_and_queue(audio_block(stereo));
}

// A buffer OpenAL refused keeps the audio it held before, so it stays free
// rather than replaying stale sound. The same goes for a queue that refuses a
// block whose rate or channel count differs from the blocks queued ahead of
// it: otherwise the name would be lost and the store would end up waiting
// for a buffer that never comes back.
bool openal_store::buffer_and_queue(const audio_block& block) {
    const ALuint name = buffers.front();
    alGetError();  // a stale error would read as a refusal below
    alBufferData(name, buffer_format, block.data(), block.size(), block.frequency());
    if (alGetError() != AL_NO_ERROR) return false;
    alSourceQueueBuffers(source, 1, &name);
    if (alGetError() != AL_NO_ERROR) return false;
    buffers.pop_front();
    queued.push_back(name);
    return true;
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
