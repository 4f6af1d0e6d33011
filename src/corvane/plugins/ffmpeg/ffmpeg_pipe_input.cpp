/*
 * Reads a movie or sound stream once, from front to back, and hands out frames that hold a
 * picture, a block of sound or both. Video packets wait compressed in a queue and are decoded when
 * a frame needs them, while sound is decoded as it arrives into one buffer. To fetch a frame, the
 * input reads until that frame and the next are settled, then takes the front picture and cuts the
 * matching samples off the front of the buffer. What is handed out is gone, except the last frame,
 * so positions can only move forward.
 */
#include "ffmpeg_pipe_input.hpp"

#include "brevane/refusal.hpp"
#include "brevane/uri.hpp"
#include "corvane/cv/audio.hpp"
#include "corvane/cv/sample_conversion.hpp"
#include "ffmpeg_container.hpp"
#include "ffmpeg_decoder.hpp"
#include "ffmpeg_log.hpp"
#include "ffmpeg_orientation.hpp"
#include "ffmpeg_packets.hpp"
#include "ffmpeg_picture.hpp"
#include "ffmpeg_protocols.hpp"
#include "ffmpeg_read_options.hpp"
#include "ffmpeg_sample_count.hpp"
#include "ffmpeg_streams.hpp"
#include "ffmpeg_tags.hpp"
#include "ffmpeg_uri.hpp"

extern "C" {
#include <libavutil/intreadwrite.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <climits>
#include <cmath>
#include <deque>

namespace vesk {
namespace corvane {
namespace cv {
namespace {

// Bounds on what waits for the other stream, and on one frame's block.
constexpr std::int64_t most_bytes_ahead = std::int64_t{256} << 20;
// It also caps the sound that the last picture takes along in make.
constexpr std::int64_t max_block_bytes = std::int64_t{64} << 20;
// Sound that starts this long after the pictures is placed at them.
constexpr double longest_lead_seconds = 60;

// These are packed formats, with all channels in one plane, because take_sound gives the resampler
// a single output buffer.
AVSampleFormat ffmpeg_format_of(sample_type type) {
    return type == sample_type::pcm32 ? AV_SAMPLE_FMT_S32 : type == sample_type::float32 ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_S16;
}

// Planar and packed formats count alike. The 64-bit kinds are narrowed to their 32-bit ones, and
// whatever is not listed, such as 8-bit sound, becomes pcm16.
sample_type native_of(AVSampleFormat format) {
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S64: return sample_type::pcm32;
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_DBL: return sample_type::float32;
    default: return sample_type::pcm16;
    }
}

// A layout of unspecified order knows only its channel count, so the usual layout for that count
// replaces it: two channels become stereo. The output must be zeroed or valid beforehand, since
// the copy releases what it held.
void usable_layout(const AVChannelLayout& given, AVChannelLayout& out) {
    if (given.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_copy(&out, &given) < 0)
        av_channel_layout_default(&out, given.nb_channels);
}

}  // namespace

// All that an open input holds. Frames and samples are both numbered from frame 0's start:
// pictures.front() is frame first_picture, and the first bytes of sound are sample sound_start, so
// whoever removes from the front must move that number too.
struct ffmpeg_pipe_input::state {
    brevane::wstring uri;
    std::string mime;
    input_context demuxer;
    int video_stream = -1, audio_stream = -1;
    int video_streams = 0, audio_streams = 0;
    codec_context video_decoder, audio_decoder;
    std::unique_ptr<picture_converter> converter;
    AVRational fps{default_fps, 1};
    AVRational sar{1, 1};
    int width = 0, height = 0;
    property_list properties;
    media_tags tags;
    packet_handle packet{av_packet_alloc()};
    frame_handle decoded{av_frame_alloc()};

    // Sound: the samples from sound_start on (counted from frame 0's start),
    // in `type`, channels interleaved.
    int rate = 0;
    // The layout of the buffered sound and of the blocks handed out, whatever layout single
    // decoded frames have.
    AVChannelLayout layout{};
    // Everything in sound is of this type; set_type converts the buffer when it changes.
    sample_type type = sample_type::pcm16;
    // The significant bits reported for a block while type is the decoder's native one, such as 24
    // for 24-bit sound held in pcm32.
    int native_bits = 16;
    swr_handle resampler;
    // The format of the frames the resampler takes; -1 matches no frame and so forces a new one.
    int resampler_format = -1, resampler_rate = 0;
    AVChannelLayout resampler_layout{};
    std::vector<std::uint8_t> sound;
    std::int64_t sound_start = 0;
    std::int64_t lead = 0;  // silence before the stream's first sample (> 0), or samples dropped (< 0)
    bool sound_started = false;
    // The stream's length as its packets tell it (ffmpeg_sample_count.hpp),
    // which a file's input holds its sound to: a decoder's padding after the
    // last sample is not sound. Not held when a packet does not tell.
    std::unique_ptr<sample_counter> counter;
    // The samples the packets have promised so far, and those kept after decoding. While
    // counted_exactly holds, the second may not pass the first.
    std::int64_t declared = 0, decoded_so_far = 0;
    bool counted_exactly = true;

    // Pictures: the video's packets read and not yet decoded (compressed,
    // so that what waits for the sound stays small), and the pictures
    // decoded and not yet passed, the first being frame first_picture.
    std::deque<packet_handle> video_packets;
    // The sum of the sizes in video_packets; every change to the queue has to change it as well.
    std::int64_t queued_bytes = 0;
    // It starts far below any real time, so that sound_reaches gives no sound up before a video
    // packet has been read.
    double video_read_to = -1e300;  // the latest video packet's time, in seconds from frame 0
    double video_start = 0;         // frame 0's time on the file's clock
    bool video_flushed = false;
    std::deque<tessane::ts::picture_ptr> pictures;
    int first_picture = 0;
    int pictures_seen = 0;

    bool demuxed_all = false;  // the demuxer has ended, or failed
    std::string failure;       // why the stream ended early, if it did
    frame_ptr last;            // the frame last fetched, at last_position
    int last_position = -1;

    // A channel layout may own memory of its own and has no handle to free it, unlike the other
    // members.
    ~state() {
        av_channel_layout_uninit(&layout);
        av_channel_layout_uninit(&resampler_layout);
    }

    // The bytes of one sample over all channels: 4 for stereo in 16 bits. sound_end divides by it,
    // so it needs a layout with channels, which open makes sure of for an input with audio.
    std::size_t sample_bytes() const { return static_cast<std::size_t>(layout.nb_channels) * sample_width(type); }
    std::int64_t sound_end() const { return sound_start + static_cast<std::int64_t>(sound.size() / sample_bytes()); }
    // Counted from frame 0 each time rather than by adding up block lengths, so rounding never
    // builds up. At 48000 Hz and 30000/1001 fps a frame lasts 1601.6 samples, so blocks start at
    // 0, 1601, 3203, 4804, 6406 and 8008.
    std::int64_t block_start(std::int64_t k) const { return av_rescale_rnd(k * rate, fps.den, fps.num, AV_ROUND_DOWN); }

    // Every frame is known: the demuxer has ended and every picture is decoded.
    bool ended() const { return demuxed_all && (!video_decoder || video_flushed); }

    // Frames known so far: pictures decoded, or for sound alone the blocks
    // the decoded sound fills (all it starts, at the end).
    int frames() const {
        if (video_decoder) return pictures_seen;
        if (!audio_decoder || rate <= 0) return 0;
        const std::int64_t end = sound_end();
        // While more may come, only full blocks count. At 48000 Hz and 25 fps a block is 1920
        // samples, so 5000 samples are 2 frames while reading and 3 at the end, the last one
        // short.
        const std::int64_t whole =
            av_rescale_rnd(end, fps.num, std::int64_t{rate} * fps.den, ended() ? AV_ROUND_UP : AV_ROUND_DOWN);
        // One less than INT_MAX, so that a frame number plus one still fits an int.
        return static_cast<int>(std::min<std::int64_t>(whole, INT_MAX - 1));
    }

    // Whether the sound up to the sample has come, or will not: the demuxer
    // has ended, or the pictures read have gone on past it by more than
    // muxers interleave (FFmpeg's max_interleave_delta, 10 s): the sound
    // has ended before them, or pauses, and is silence there.
    bool sound_reaches(std::int64_t sample) const {
        if (!audio_decoder || demuxed_all || sound_end() >= sample) return true;
        // Sample 96000 at 48000 Hz lies at 2 s, so it is given up once a video packet later than
        // 12 s has been read. Without video there is nothing to measure by, and the sound is
        // waited for.
        return video_decoder && video_read_to > static_cast<double>(sample) / rate + 10;
    }

    // Decodes queued packets until picture k is there, or none is left.
    void decode_to(int k) {
        // One packet may give no picture or several, so the loop goes by pictures_seen and not by
        // packets.
        while (pictures_seen <= k && !video_flushed) {
            if (!video_packets.empty()) {
                packet_handle next = std::move(video_packets.front());
                video_packets.pop_front();
                queued_bytes -= next->size;
                // A packet the decoder rejects is passed over, and decoding goes on with the next.
                if (avcodec_send_packet(video_decoder.get(), next.get()) >= 0) drain(video_decoder.get(), false);
            } else if (demuxed_all) {
                // The flush must wait until the queue is empty, since a decoder told to drain
                // takes no more packets.
                drain(video_decoder.get(), true);
                video_flushed = true;
            } else {
                // More packets have to be read first; ready then answers false.
                return;
            }
        }
    }

    // Whether frame k can be made now, or is known not to exist: its picture
    // and its sound are there.
    bool ready(int k) {
        // A false answer means more has to be read. True can also mean that the frame does not
        // exist, so callers compare with frames() afterwards.
        if (video_decoder) {
            decode_to(k);
            if (pictures_seen <= k) return video_flushed;
        }
        // The sound of frame k ends where that of frame k + 1 starts.
        return sound_reaches(block_start(k + 1));
    }

    // Decoding starts with the first question about the frames, so that the
    // sample format asked for after opening holds from the first sample.
    bool started = false;
    void start() {
        // The count, the length and the question whether they are final all come through here;
        // only the first one reads.
        if (started) return;
        started = true;
        reach(0);
    }

    // Reads until frame k and the one after can be made or the stream ends.
    bool reach(int k) {
        // A fetch without an earlier question counts as the start as well, so start() has nothing
        // left to do.
        started = true;
        // The next frame is needed because make gives the last frame all the sound left over, and
        // must know whether k is the last. ready is asked before demuxed_all, since its answer
        // also decodes the packets still queued once the demuxer has ended.
        while (!(ready(k) && ready(k + 1)) && !demuxed_all)
            if (!read_packet()) return false;
        return true;
    }

    // An empty reason is an ordinary end; fetch then tells where the stream ended instead of why.
    void end(const std::string& reason) {
        if (!demuxed_all && !reason.empty()) failure = reason;
        demuxed_all = true;
    }

    // False means the input was refused. The end of the stream, even by a read error, answers true
    // and shows in demuxed_all.
    bool read_packet() {
        const int error = av_read_frame(demuxer.get(), packet.get());
        if (error < 0) {
            // The samples the decoder still holds must be in the buffer before end() is called,
            // because the frame count is final for sound alone from then on. The video decoder is
            // not flushed here, as its queue may still hold packets.
            drain(audio_decoder.get(), true);
            end(error == AVERROR_EOF ? ""
                                     : ffmpeg_failure("standard input failed after frame " +
                                                          std::to_string(std::max(frames() - 1, 0)), error));
            return true;
        }
        if (packet->stream_index == video_stream) {
            const AVStream& stream = *demuxer->streams[video_stream];
            // The decoding time stands in when a packet has no presentation time.
            const std::int64_t time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            // Packets come in decoding order, so presentation times can step back; the maximum
            // keeps the furthest point reached.
            if (time != AV_NOPTS_VALUE) video_read_to = std::max(video_read_to, time * av_q2d(stream.time_base) - video_start);
            packet_handle kept(av_packet_alloc());
            if (!kept) return fail("out of memory for a packet");
            // The data moves without a copy and leaves packet blank for the next read.
            av_packet_move_ref(kept.get(), packet.get());
            queued_bytes += kept->size;
            video_packets.push_back(std::move(kept));
        } else if (packet->stream_index == audio_stream) {
            // This has to come before decoding, since take_sound limits what it keeps by the count
            // so far.
            count_samples(*packet);
            if (avcodec_send_packet(audio_decoder.get(), packet.get()) >= 0) drain(audio_decoder.get(), false);
        }
        av_packet_unref(packet.get());
        // Reached when one stream lags far behind the other in the file. The reading ends there
        // rather than let memory grow without bound.
        if (queued_bytes > most_bytes_ahead)
            return fail("the pictures on standard input run more than 256 MiB ahead of their sound");
        if (static_cast<std::int64_t>(sound.size()) > most_bytes_ahead)
            return fail("the sound on standard input runs more than 256 MiB ahead of its pictures");
        return true;
    }

    void count_samples(const AVPacket& sound_packet) {
        std::int64_t samples = counter ? counter->count(sound_packet) : 0;
        // One packet that does not tell its length makes the total useless as a limit, so the
        // limit is off for the rest of the stream.
        if (samples <= 0) counted_exactly = false;
        size_t size = 0;
        const std::uint8_t* skip = av_packet_get_side_data(&sound_packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
        // The side data starts with two little-endian counts: samples to skip at the packet's
        // start and at its end. A packet of 1152 with 1105 and 0 adds 47; the minimum keeps the
        // result from falling below zero.
        if (skip && size >= 8) samples -= std::min<std::int64_t>(samples, std::int64_t{AV_RL32(skip)} + AV_RL32(skip + 4));
        declared += samples;
    }

    // Ends the stream and records the refusal in one step, for callers that give up on reading.
    bool fail(const std::string& reason) {
        end(reason);
        return brevane::refuse(reason);
    }

    // Takes out every frame the decoder can give now. The loop stops alike when the decoder wants
    // more data, has finished or fails.
    void drain(AVCodecContext* decoder, bool flush) {
        if (!decoder) return;
        // A null packet tells the decoder that no more follow, so it releases the frames it was
        // holding back.
        if (flush) avcodec_send_packet(decoder, nullptr);
        while (avcodec_receive_frame(decoder, decoded.get()) >= 0) {
            if (decoder == video_decoder.get())
                take_picture(*decoded);
            else
                take_sound(*decoded);
            av_frame_unref(decoded.get());
        }
    }

    void take_picture(const AVFrame& frame) {
        tessane::ts::picture_ptr picture = converter->convert(frame);
        if (!picture) {
            // The pictures end here, with the reason.
            end(with_reason("picture " + std::to_string(pictures_seen) + " on standard input cannot be converted"));
            // With an empty queue and video_flushed set, ready answers at once for later frames.
            // Pictures decoded before this one can still be fetched.
            video_packets.clear();
            queued_bytes = 0;
            video_flushed = true;
            return;
        }
        pictures.push_back(picture);
        ++pictures_seen;
    }

    // Adds the reason convert recorded, if there is one, so it must run before another call can
    // record its own.
    static std::string with_reason(const std::string& what) {
        const std::string reason = brevane::last_refusal();
        return reason.empty() ? what : what + ": " + reason;
    }

    void take_sound(const AVFrame& frame) {
        const int count = frame.nb_samples;
        if (count <= 0) return;
        if (!sound_started) {
            sound_started = true;
            // The silence goes in once, before the first sample, so that sample 0 of the buffer
            // still falls on frame 0's start.
            if (lead > 0) sound.assign(static_cast<std::size_t>(lead) * sample_bytes(), 0);
        }
        // A stream may change its format, rate or layout on the way, and set_type drops the
        // resampler as well. Its output stays the same in all these cases but the last, so the
        // buffer remains uniform.
        if (!resampler || frame.format != resampler_format || frame.sample_rate != resampler_rate ||
            av_channel_layout_compare(&frame.ch_layout, &resampler_layout) != 0) {
            resampler.reset();
            av_channel_layout_uninit(&resampler_layout);
            AVChannelLayout in{};
            usable_layout(frame.ch_layout, in);
            SwrContext* made = nullptr;
            const bool ready = swr_alloc_set_opts2(&made, &layout, ffmpeg_format_of(type), rate, &in,
                                                   static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0,
                                                   nullptr) >= 0 &&
                               swr_init(made) >= 0;
            av_channel_layout_uninit(&in);
            if (!ready) {
                // The frame's sound is left out, and with no resampler set the next frame tries
                // again.
                swr_free(&made);
                return;
            }
            resampler.reset(made);
            resampler_format = frame.format;
            resampler_rate = frame.sample_rate;
            // The layout as the frame gave it is kept, not the usable one made from it, because
            // the test above compares it with the next frame's.
            av_channel_layout_copy(&resampler_layout, &frame.ch_layout);
        }
        // An upper bound that includes samples the resampler holds back; the buffer grows by it
        // and is cut to the true count below.
        const int room = swr_get_out_samples(resampler.get(), count);
        if (room <= 0) return;
        const std::size_t before = sound.size();
        sound.resize(before + static_cast<std::size_t>(room) * sample_bytes());
        std::uint8_t* outs[1] = {sound.data() + before};
        std::int64_t made = swr_convert(resampler.get(), outs, room, const_cast<const std::uint8_t**>(frame.extended_data), count);
        // A negative result is an error and counts as no samples.
        made = std::max<std::int64_t>(made, 0);
        // If the packets have told of 44100 samples and 44000 are kept, a decoded frame of 1024
        // adds only 100; the rest is padding.
        if (counted_exactly) made = std::min(made, std::max<std::int64_t>(declared - decoded_so_far, 0));
        decoded_so_far += made;
        sound.resize(before + static_cast<std::size_t>(made) * sample_bytes());
        // Sound before frame 0's start is not carried.
        if (lead < 0) {
            // The drop can span several frames. With lead at -1500 and frames of 1024 samples, the
            // first goes whole and leaves -476, then 476 go from the second and lead is 0.
            // sound_start stays, as these samples lie before sample 0.
            const std::size_t drop = std::min(sound.size(), static_cast<std::size_t>(-lead) * sample_bytes());
            sound.erase(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(drop));
            lead += static_cast<std::int64_t>(drop / sample_bytes());
        }
    }

    void set_type(sample_type wanted) {
        if (wanted == type) return;
        // Sound already waiting is converted too, so the buffer never mixes types. Its length in
        // samples stays the same, so sound_start and sound_end() still hold.
        std::vector<std::uint8_t> converted(sound.size() / sample_width(type) * sample_width(wanted));
        convert_samples(sound.data(), type, converted.data(), wanted, sound.size() / sample_width(type));
        sound.swap(converted);
        type = wanted;
        // The resampler writes the old type, so take_sound has to build another.
        resampler.reset();
        resampler_format = -1;
    }

    // Reads and drops the frames before k not read yet.
    bool skip_to(int k) {
        // Skipped frames are really made, because that is what takes their picture and sound off
        // the buffers. The last of them stays in last and can still be fetched.
        for (int skipped = std::max(last_position + 1, 0); skipped < k; ++skipped) {
            if (!reach(skipped)) return false;
            // The stream ended before k. This is no failure here; fetch finds k past the end and
            // says so.
            if (skipped >= frames()) break;
            last = make(skipped);
            last_position = skipped;
        }
        return true;
    }

    // k must be the next frame in order, below frames(), with reach(k) done before. It takes the
    // front picture without checking its number, so a call out of order would pair the wrong
    // picture and sound.
    frame_ptr make(int k) {
        frame_ptr frame(new frame_type);
        frame->set_sar(sar.num, sar.den);
        frame->set_position(k);
        // In seconds: frame 50 at 25 fps is at 2.
        frame->set_pts(k * av_q2d(av_inv_q(fps)));
        frame->set_duration(av_q2d(av_inv_q(fps)));
        if (video_decoder) {
            frame->set_image(pictures.front());
            pictures.pop_front();
            ++first_picture;
        }
        if (audio_decoder) {
            const std::int64_t start = block_start(k);
            const bool last_one = ended() && frames() == k + 1;
            // With pictures the block keeps its full length even where sound is missing. For sound
            // alone the last block is short: of 5000 samples at 1920 a frame, the third runs from
            // 3840 to 5000 and has 1160.
            std::int64_t stop = video_decoder ? block_start(k + 1) : std::min(block_start(k + 1), sound_end());
            if (video_decoder && last_one) {
                // Sound that outlasts the pictures goes with the last one, up to the block limit.
                // For stereo in 16 bits that is 67108864 / 4 = 16777216 samples.
                const std::int64_t room = max_block_bytes / static_cast<std::int64_t>(sample_bytes());
                stop = std::max(stop, std::min(sound_end(), start + room));
            }
            const int samples = static_cast<int>(std::max<std::int64_t>(stop - start, 0));
            // The bit depth is the source's own only while the type is the native one; a converted
            // block states the full width of its type.
            const audio_ptr block = make_block(type, rate, layout.nb_channels, samples,
                                               type == native_of(audio_decoder->sample_fmt) ? native_bits
                                               : type == sample_type::pcm16               ? 16
                                                                                          : 32);
            // Sound the stream lacks is silence.
            std::fill(block->data(), block->data() + block->size(), 0);
            // The part of the block that the buffer really holds. Either end can fall short: sound
            // may stop early, or the block may lie wholly past it.
            const std::int64_t have_from = std::max(start, sound_start), have_to = std::min(stop, sound_end());
            if (have_to > have_from)
                std::copy(sound.begin() + static_cast<std::ptrdiff_t>((have_from - sound_start) * sample_bytes()),
                          sound.begin() + static_cast<std::ptrdiff_t>((have_to - sound_start) * sample_bytes()),
                          block->data() + (have_from - start) * static_cast<std::int64_t>(sample_bytes()));
            // The sound up to the next block is done with.
            const std::int64_t done = std::min(stop, sound_end());
            // sound_start can lag behind start when an earlier block was passed as silence before
            // its sound came. That late sound is erased here too, so it is not heard at the wrong
            // time.
            if (done > sound_start) {
                sound.erase(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>((done - sound_start) * sample_bytes()));
                sound_start = done;
            }
            frame->set_audio(block);
        }
        return frame;
    }
};

// The options and the location are checked before the demuxer is opened, so a bad address takes
// nothing from the input. Then the streams are chosen, the decoders opened and the descriptions
// gathered, but no packet is decoded yet. Leaving early drops the state with all it has opened.
input_ptr ffmpeg_pipe_input::open(const brevane::wstring& uri) {
    const ffmpeg_uri where(uri);
    if (!where.only({"pixel", "threads", "fps", "sample", "video", "audio", "autorotate"})) return {};
    ffmpeg_read_options options;
    if (!parse_read_options(where, options)) return {};
    const std::optional<ffmpeg_location> location = ffmpeg_location_of(brevane::parse_uri(brevane::to_string(uri)));
    if (!location) return {};

    auto shared = std::make_shared<state>();
    state& s = *shared;
    s.uri = uri;
    s.demuxer = open_demuxer(*location);
    if (!s.demuxer) return {};
    AVFormatContext& context = *s.demuxer;
    // Both are allocated with the state itself, so this is the first place to notice that it
    // failed.
    if (!s.packet || !s.decoded) return brevane::refused("out of memory for a packet");
    s.video_streams = count_streams(context, AVMEDIA_TYPE_VIDEO);
    s.audio_streams = count_streams(context, AVMEDIA_TYPE_AUDIO);
    if (!choose_stream(context, AVMEDIA_TYPE_VIDEO, options.video, s.video_stream) ||
        !choose_stream(context, AVMEDIA_TYPE_AUDIO, options.audio, s.audio_stream))
        return {};
    if (s.video_stream < 0 && s.audio_stream < 0) return brevane::refused("standard input has no video or audio stream to read");
    if (s.video_stream >= 0 && where.has("fps"))
        return brevane::refused("fps= is for files without video; a movie keeps its own rate");
    // The demuxer itself drops the packets of all other streams, so they are never handed to
    // read_packet.
    for (unsigned i = 0; i < context.nb_streams; ++i)
        context.streams[i]->discard = static_cast<int>(i) == s.video_stream || static_cast<int>(i) == s.audio_stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

    const std::string container = container_of(context);
    property_list orientation;
    if (s.video_stream >= 0) {
        AVStream& stream = *context.streams[s.video_stream];
        AVRational rate = stream.avg_frame_rate;
        // The average rate comes first, then the base rate the demuxer guessed, then the default,
        // so fps is positive from here on and can be divided by.
        if (rate.num <= 0 || rate.den <= 0) rate = stream.r_frame_rate;
        if (rate.num <= 0 || rate.den <= 0) rate = AVRational{default_fps, 1};
        // Brings the rate to lowest terms, 50/2 to 25/1, with both numbers within an int.
        av_reduce(&s.fps.num, &s.fps.den, rate.num, rate.den, INT_MAX);
        const AVRational sar = av_guess_sample_aspect_ratio(&context, &stream, nullptr);
        // An unknown aspect ratio has a zero in it and leaves the pixels square.
        if (sar.num > 0 && sar.den > 0) s.sar = sar;
        const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(stream.codecpar->format));
        const bool alpha = descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA);
        // Without a wish, a stream with alpha gets the format that can hold it.
        const std::string chosen = options.pixel.empty() ? (alpha ? "b8g8r8a8" : "r8g8b8") : options.pixel;
        // Refuses a picture over the limit before a decoder is opened. convert checks each frame
        // again, as a stream may change its size.
        if (!picture_converter::fits(chosen, stream.codecpar->width, stream.codecpar->height)) return {};
        s.converter.reset(new picture_converter(chosen));
        s.width = stream.codecpar->width;
        s.height = stream.codecpar->height;
        orientation = turn_upright(stream, options.autorotate, *s.converter, s.width, s.height, s.sar);
        s.video_decoder = open_decoder(stream, options.threads);
        if (!s.video_decoder) return {};
        // read_packet subtracts this, so video_read_to counts from frame 0 as the sound does.
        // Without a start time it stays 0.
        if (stream.start_time != AV_NOPTS_VALUE) s.video_start = stream.start_time * av_q2d(stream.time_base);
    } else {
        s.fps = AVRational{options.fps, 1};
    }
    if (s.audio_stream >= 0) {
        AVStream& stream = *context.streams[s.audio_stream];
        const AVCodecParameters& parameters = *stream.codecpar;
        if (parameters.sample_rate < 1 || parameters.ch_layout.nb_channels < 1)
            return brevane::refused("the audio stream has no rate or no channels");
        s.audio_decoder = open_decoder(stream, 1);
        if (!s.audio_decoder) return {};
        // The opened decoder's rate is used for all sample numbers from here on, rather than the
        // one the container states.
        s.rate = s.audio_decoder->sample_rate;
        s.counter.reset(new sample_counter(parameters, stream.time_base));
        usable_layout(parameters.ch_layout, s.layout);
        const sample_type native = native_of(s.audio_decoder->sample_fmt);
        const int declared = parameters.bits_per_raw_sample;
        // A stated depth counts only from 17 to 32 bits: 24-bit sound decoded into 32 bits gives
        // 24, and a missing value gives 32.
        s.native_bits = native == sample_type::pcm32 ? (declared > 16 && declared <= 32 ? declared : 32)
                                                     : native == sample_type::pcm16 ? 16 : 32;
        s.type = options.sample.native ? native : options.sample.type;
        // The longest block is taken at 4 bytes a sample, so a later change of sample format
        // cannot outgrow the limit. For 48000 Hz stereo at 30000/1001 fps that is (1602 + 1) * 2 *
        // 4 = 12824 bytes.
        if ((av_rescale_rnd(s.rate, s.fps.den, s.fps.num, AV_ROUND_UP) + 1) * s.layout.nb_channels * 4 > max_block_bytes)
            return brevane::refused("a frame of " + std::to_string(s.rate) + " Hz audio at this frame rate is too long");
        if (s.video_stream >= 0) {
            const AVStream& video = *context.streams[s.video_stream];
            if (stream.start_time != AV_NOPTS_VALUE && video.start_time != AV_NOPTS_VALUE) {
                const double lead = stream.start_time * av_q2d(stream.time_base) - video.start_time * av_q2d(video.time_base);
                // At 48000 Hz, sound starting half a second after the pictures gives 24000 samples
                // of silence, and half a second before them gives -24000, samples to drop. With a
                // missing start time or a gap too long, both start together.
                if (std::isfinite(lead) && std::fabs(lead) < longest_lead_seconds) s.lead = std::llround(lead * s.rate);
            }
        }
    }
    s.mime = mime_of(*context.iformat, container, s.video_stream >= 0);
    s.properties.push_back({"container", container});
    if (s.video_stream >= 0) {
        const AVCodecParameters& parameters = *context.streams[s.video_stream]->codecpar;
        s.properties.push_back({"video.codec", avcodec_get_name(parameters.codec_id)});
        const char* stored = av_get_pix_fmt_name(static_cast<AVPixelFormat>(parameters.format));
        if (stored) s.properties.push_back({"video.pixel_format", stored});
    }
    if (s.audio_stream >= 0) {
        const AVCodecParameters& parameters = *context.streams[s.audio_stream]->codecpar;
        s.properties.push_back({"audio.codec", avcodec_get_name(parameters.codec_id)});
        s.properties.push_back({"audio.sample_rate", std::to_string(s.rate)});
        s.properties.push_back({"audio.channels", std::to_string(s.layout.nb_channels)});
        const std::string stored = sample_format_of(parameters);
        if (!stored.empty()) s.properties.push_back({"audio.sample_format", stored});
    }
    const property_list streams = stream_properties(context, nullptr, read_stream{s.video_stream, -1, 0},
                                                    read_stream{s.audio_stream, -1, 0});
    s.properties.insert(s.properties.end(), streams.begin(), streams.end());
    s.properties.insert(s.properties.end(), orientation.begin(), orientation.end());
    s.tags = read_ffmpeg_tags(context, s.video_stream, s.audio_stream);
    append_tag_properties(s.properties, s.tags);
    return input_ptr(new ffmpeg_pipe_input(std::move(shared)));
}

ffmpeg_pipe_input::ffmpeg_pipe_input(std::shared_ptr<state> shared) : state_(std::move(shared)) {}

const brevane::wstring ffmpeg_pipe_input::get_uri() const { return state_->uri; }
const brevane::wstring ffmpeg_pipe_input::get_mime_type() const { return brevane::to_wstring(state_->mime); }
bool ffmpeg_pipe_input::has_video() const { return state_->video_decoder != nullptr; }
bool ffmpeg_pipe_input::has_audio() const { return state_->audio_decoder != nullptr; }

void ffmpeg_pipe_input::get_fps(int& numerator, int& denominator) const {
    numerator = state_->fps.num;
    denominator = state_->fps.den;
}

// The count may still grow with each fetch until frames_known() is true. Asking can read from the
// input and decode, although the method is const.
int ffmpeg_pipe_input::get_frames() const {
    state_->start();
    return state_->frames();
}

bool ffmpeg_pipe_input::frames_known() const {
    state_->start();
    return state_->ended();
}

void ffmpeg_pipe_input::get_sar(int& numerator, int& denominator) const {
    numerator = state_->sar.num;
    denominator = state_->sar.den;
}

int ffmpeg_pipe_input::get_video_streams() const { return state_->video_streams; }
int ffmpeg_pipe_input::get_width() const { return state_->width; }
int ffmpeg_pipe_input::get_height() const { return state_->height; }
int ffmpeg_pipe_input::get_audio_streams() const { return state_->audio_streams; }

double ffmpeg_pipe_input::get_duration() {
    state& s = *state_;
    s.start();
    // The exact length, not whole frames: 5000 samples at 48000 Hz last about 0.104 s, while their
    // 3 frames at 25 fps would give 0.12 s.
    if (!s.video_decoder && s.audio_decoder && s.ended()) return static_cast<double>(s.sound_end()) / s.rate;
    return s.frames() * av_q2d(av_inv_q(s.fps));
}

property_list ffmpeg_pipe_input::properties() const { return state_->properties; }
media_tags ffmpeg_pipe_input::tags() const { return state_->tags; }

void ffmpeg_pipe_input::seek(int frame, bool relative) {
    state& s = *state_;
    // Added in 64 bits and then clamped, so a large relative step cannot overflow an int.
    const std::int64_t wanted = relative ? std::int64_t{get_position()} + frame : frame;
    const int target = static_cast<int>(std::min<std::int64_t>(std::max<std::int64_t>(wanted, INT_MIN), INT_MAX));
    // Read on to the frame, so that the position is not held at the frames read so far.
    s.skip_to(target);
    input_type::seek(frame, relative);
    // Going back to the last frame itself is allowed, since that one is kept.
    if (target < s.last_position)
        brevane::set_refusal("standard input is read once, in order: frame " + std::to_string(target) +
                             " is behind frame " + std::to_string(s.last_position) + ", read already");
}

frame_ptr ffmpeg_pipe_input::fetch() {
    state& s = *state_;
    const int k = get_position();
    // The last frame can be asked for repeatedly without reading; the caller gets a frame object
    // of its own.
    if (k == s.last_position && s.last) return frame_ptr(new frame_type(*s.last));
    if (k < s.last_position || k < 0)
        return brevane::refused("standard input is read once, in order: frame " + std::to_string(k) + " is behind frame " +
                                std::to_string(s.last_position) + ", read already");
    // The frames between have to be made first, since make takes whatever is at the front.
    if (!s.skip_to(k) || !s.reach(k)) return {};
    // If the stream broke off, that reason is given rather than the plain message about its end.
    if (k >= s.frames())
        return brevane::refused(s.failure.empty() ? "frame " + std::to_string(k) + " is past the end of standard input (" +
                                                        std::to_string(s.frames()) + " frames)"
                                                  : s.failure);
    s.last = s.make(k);
    s.last_position = k;
    // Whether another frame follows, so that get_frames() says so.
    s.reach(k + 1);
    // A read that fails while looking ahead does not spoil this frame; its reason waits in failure
    // for the fetch that runs past the last frame.
    return frame_ptr(new frame_type(*s.last));
}

bool ffmpeg_pipe_input::set_sample_format(const std::wstring& name) {
    state& s = *state_;
    if (!s.audio_decoder) return brevane::refuse("the input has no audio");
    sample_request request;
    if (!parse_sample_request(brevane::to_string(name), request))
        return brevane::refuse("sample format must be native, pcm16, pcm32 or float32, not '" + brevane::to_string(name) + "'");
    // This can be called between fetches: sound not yet handed out is converted, while the last
    // frame, if fetched again, keeps its old type.
    s.set_type(request.native ? native_of(s.audio_decoder->sample_fmt) : request.type);
    return true;
}

// Gives the type in use, so a request for native reads back as the type it turned into.
std::wstring ffmpeg_pipe_input::get_sample_format() const {
    return state_->audio_decoder ? sample_type_name(state_->type) : L"";
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
