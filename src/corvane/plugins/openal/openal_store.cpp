#include "corvane/plugins/openal/openal_store.hpp"

#include "brevane/refusal.hpp"
#include "corvane/cv/sample_conversion.hpp"
#include "corvane/transform/channel_mix.hpp"

#ifdef CORVANE_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif
#include <AL/alc.h>
#include <AL/alext.h>
#include <boost/thread/recursive_mutex.hpp>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <thread>

namespace vesk {
namespace corvane {
namespace cv {
namespace {

// The device and context every store of the module shares, and how many
// stores hold them. The lock also covers every OpenAL call of the stores:
// the context's one error state is only theirs to read under it.
boost::recursive_mutex device_lock;
using scoped_lock = boost::recursive_mutex::scoped_lock;
int references = 0;
ALCdevice* device = nullptr;
ALCcontext* context = nullptr;
bool reports_disconnect = false;

// OpenAL Soft's ALSA backend makes libasound print its complaints ("ALSA lib
// confmisc.c:855:(parse_card) cannot find card '0'") on standard error when
// there is no device. Where the module is built with ALSA, libasound's error
// handler (one for the whole process) is set to one that says nothing.
#ifdef CORVANE_HAVE_ALSA
void say_nothing(const char*, int, const char*, int, const char*, ...) {}
void quiet_alsa() { snd_lib_error_set_handler(say_nothing); }
#else
void quiet_alsa() {}
#endif

// OpenAL Soft logs its errors on standard error ("AL lib: (EE)
// ALCplaybackAlsa_open: Could not open playback device ..."), the level read
// from ALSOFT_LOGLEVEL when it starts, at its first call: the way its
// documentation gives to silence it, taken only when the application left
// the variable unset.
void quiet_openal() { ::setenv("ALSOFT_LOGLEVEL", "0", 0); }

void open_shared_device() {
    quiet_alsa();
    quiet_openal();
    device = alcOpenDevice(nullptr);
    if (device != nullptr && alcGetError(device) == ALC_NO_ERROR) context = alcCreateContext(device, nullptr);
    if (context != nullptr) {
        alcMakeContextCurrent(context);
        reports_disconnect = alcIsExtensionPresent(device, "ALC_EXT_disconnect") == ALC_TRUE;
    } else if (device != nullptr) {
        // Without a context nothing would ever close the device.
        alcCloseDevice(device);
        device = nullptr;
    }
}

void close_shared_device() {
    if (context == nullptr) return;
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
    context = nullptr;
    device = nullptr;
}

void device_reference(int delta) {
    scoped_lock lock(device_lock);
    if (delta > 0 && ++references == 1) open_shared_device();
    if (delta < 0 && --references == 0) close_shared_device();
}

// What OpenAL would refuse in alBufferData is checked before (readable_block),
// so that the store tells its own refusals from another store's: a positive
// rate, and bytes that hold every sample frame the block claims.

}  // namespace

openal_store::openal_store() : buffers(BUFFER_COUNT), queued(BUFFER_COUNT) {
    device_reference(+1);
    scoped_lock lock(device_lock);
    // The context lives while any store holds the device, so this store's
    // answer never changes.
    has_context = context != nullptr;
    if (!has_context) return;
    formats = multichannel_formats::of_current_context();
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
        scoped_lock lock(device_lock);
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
    const audio_ptr block = frame ? frame->get_audio() : audio_ptr();
    if (!block) return brevane::refuse("the frame carries no audio");
    if (!readable_block(*block)) return false;
    if (paused) return brevane::refuse("playback is paused");
    recover();
    scoped_lock lock(device_lock);
    if (!device_present()) return false;
    const bool accepted = queue_block(*block, frame->get_pts());
    if (buffers.empty() && source_state() != AL_PLAYING) alSourcePlay(source);
    return accepted;
}

frame_ptr openal_store::flush() {
    if (has_context) {
        scoped_lock lock(device_lock);
        stop_and_reclaim();
    }
    return {};
}

void openal_store::complete() {
    if (!has_context) return;
    {
        scoped_lock lock(device_lock);
        paused = false;
        reclaim_processed();
        if (!queued.empty() && source_state() != AL_PLAYING) alSourcePlay(source);
    }
    for (;;) {
        {
            scoped_lock lock(device_lock);
            reclaim_processed();
            // A stopped source has played, or given back, all it had.
            if (!device_present() || queued.empty() || source_state() != AL_PLAYING) {
                stop_and_reclaim();
                return;
            }
        }
        sleep(10000);
    }
}

bool openal_store::empty() {
    if (!has_context) return false;
    scoped_lock lock(device_lock);
    return source_state() == AL_PLAYING && buffers.size() > 2;
}

void openal_store::play() {
    if (!has_context) return;
    scoped_lock lock(device_lock);
    if (source_state() != AL_PLAYING) alSourcePlay(source);
}

void openal_store::recover() {
    if (!has_context) return;
    for (;;) {
        {
            scoped_lock lock(device_lock);
            if (reclaim_processed() != 0 || !buffers.empty() || !device_present()) return;
        }
        sleep(10000);
    }
}

void openal_store::sleep(int microseconds) {
    const int milliseconds = microseconds / 1000;
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bool openal_store::clock_time(double& seconds) {
    if (!has_context) return false;
    scoped_lock lock(device_lock);
    if (source_state() != AL_PLAYING || queued.empty()) {
        last_reading = -1.0;
        return false;
    }
    // The offset counts from the start of the first buffer still queued,
    // played or not; reclaiming, under the same lock, moves that start.
    ALint offset = 0;
    alGetSourcei(source, AL_SAMPLE_OFFSET, &offset);
    const queued_buffer* playing = &queued.front();
    for (const queued_buffer& buffer : queued) {
        playing = &buffer;
        if (offset < buffer.samples) break;
        offset -= buffer.samples;
    }
    const double reading = playing->pts + double(std::min(offset, playing->samples)) / playing->frequency;
    const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    if (reading != last_reading) {
        last_reading = reading;
        reading_seen_at = now;
    }
    constexpr double longest_mixing_period = 0.02;
    seconds = reading + std::min(now - reading_seen_at, longest_mixing_period);
    return true;
}

bool openal_store::device_time(double& seconds) {
    if (!has_context) return false;
    scoped_lock lock(device_lock);
    if (alcIsExtensionPresent(device, "ALC_SOFT_device_clock") != ALC_TRUE) return false;
    const auto get_integer64 =
        reinterpret_cast<LPALCGETINTEGER64VSOFT>(alcGetProcAddress(device, "alcGetInteger64vSOFT"));
    if (get_integer64 == nullptr) return false;
    ALCint64SOFT nanoseconds = 0;
    get_integer64(device, ALC_DEVICE_CLOCK_SOFT, 1, &nanoseconds);
    seconds = double(nanoseconds) / 1e9;
    return true;
}

void openal_store::start_clock() {
    if (!has_context || paused) return;
    scoped_lock lock(device_lock);
    if (!queued.empty() && source_state() != AL_PLAYING) alSourcePlay(source);
}

void openal_store::pause_clock(bool pause) {
    if (!has_context) return;
    scoped_lock lock(device_lock);
    paused = pause;
    const ALint state = source_state();
    if (pause && state == AL_PLAYING) alSourcePause(source);
    if (!pause && state == AL_PAUSED) alSourcePlay(source);
    last_reading = -1.0;
}

bool openal_store::device_present() {
    if (!reports_disconnect) return true;
    ALCint connected = ALC_TRUE;
    alcGetIntegerv(device, ALC_CONNECTED, 1, &connected);
    return connected == ALC_TRUE || brevane::refuse("the audio device went away");
}

ALint openal_store::source_state() const {
    ALint state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state;
}

// A stopped source counts every buffer queued on it as played, even one
// queued after it stopped, which would come straight back unheard. Once all
// are back, the source is rewound to its initial state, so the next blocks
// wait for it to start again, and they may be of any format.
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
    if (queued.empty()) queued_format = 0;
    return processed;
}

// A source that never started keeps its queue through alSourceStop and counts
// none of it as played, so that queue is taken off it as a whole.
void openal_store::stop_and_reclaim() {
    alSourceStop(source);
    reclaim_processed();
    if (!queued.empty()) {
        alSourcei(source, AL_BUFFER, 0);
        while (!queued.empty()) {
            buffers.push_back(queued.front().name);
            queued.pop_front();
        }
    }
    queued_format = 0;
    paused = false;
    last_reading = -1.0;
}

// pcm16 plays as it is; float32 as float where the context plays floats in
// the block's layout, pcm32 converted to float there; both as 16 bits
// elsewhere, and where they are mixed down to stereo.
bool openal_store::queue_block(const audio_block& block, double pts) {
    sample_type type = sample_type::pcm16;
    sample_type_of(block, type);
    const channel_route route = route_for(block.channels(), formats, type != sample_type::pcm16);
    if (block.samples() == 0) return true;  // nothing to hear
    const int width = route.floats ? 4 : 2;
    const std::int64_t frame_bytes = std::int64_t{route.downmix ? 2 : block.channels()} * width;
    if (std::int64_t{block.samples()} * frame_bytes > INT_MAX ||
        std::int64_t{block.samples()} * block.channels() * width > INT_MAX)
        return brevane::refuse("the block is too long for OpenAL");
    const auto bytes = static_cast<ALsizei>(std::int64_t{block.samples()} * frame_bytes);
    const std::size_t values = static_cast<std::size_t>(block.samples()) * static_cast<std::size_t>(block.channels());
    const void* samples = block.data();
    const sample_type played = route.floats ? sample_type::float32 : sample_type::pcm16;
    if (type != played) {
        void* out = nullptr;
        if (route.floats) {
            converted_floats.resize(values);
            out = converted_floats.data();
        } else {
            converted_shorts.resize(values);
            out = converted_shorts.data();
        }
        convert_samples(block.data(), type, out, played, values);
        samples = out;
    }
    if (!route.downmix) return buffer_and_queue(samples, bytes, route.format, block, pts);
    downmixed.resize(static_cast<std::size_t>(block.samples()) * 2);
    downmix_to_stereo(static_cast<const std::int16_t*>(samples), block.channels(), block.samples(), downmixed.data());
    return buffer_and_queue(downmixed.data(), bytes, route.format, block, pts);
}

// A queue holds blocks of one format and rate; OpenAL would refuse another,
// and the buffer filled for it would be lost to the store. A buffer OpenAL
// refused keeps the audio it held before, so it stays free rather than
// replaying stale sound.
bool openal_store::buffer_and_queue(const void* data, ALsizei bytes, ALenum format, const audio_block& block,
                                    double pts) {
    const int frequency = block.frequency();
    if (queued_format != 0 && (format != queued_format || frequency != queued_frequency))
        return brevane::refuse("the block's rate or channels differ from the audio still queued");
    const ALuint name = buffers.front();
    alGetError();  // a stale error would read as a refusal below
    alBufferData(name, format, data, bytes, frequency);
    if (alGetError() != AL_NO_ERROR) return brevane::refuse("OpenAL refused the block");
    alSourceQueueBuffers(source, 1, &name);
    if (alGetError() != AL_NO_ERROR) return brevane::refuse("OpenAL refused to queue the block");
    buffers.pop_front();
    queued.push_back({name, pts, block.samples(), frequency});
    queued_format = format;
    queued_frequency = frequency;
    return true;
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
