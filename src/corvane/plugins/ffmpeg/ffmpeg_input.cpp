#include "ffmpeg_input.hpp"

#include "brevane/refusal.hpp"
#include "brevane/regular_file.hpp"
#include "brevane/uri.hpp"
#include "corvane/cv/audio.hpp"
#include "ffmpeg_audio.hpp"
#include "ffmpeg_container.hpp"
#include "ffmpeg_decoder_pool.hpp"
#include "ffmpeg_log.hpp"
#include "ffmpeg_mp4_index.hpp"
#include "ffmpeg_orientation.hpp"
#include "ffmpeg_packets.hpp"
#include "ffmpeg_picture.hpp"
#include "ffmpeg_read_options.hpp"
#include "ffmpeg_pipe_input.hpp"
#include "ffmpeg_protocols.hpp"
#include "ffmpeg_streams.hpp"
#include "ffmpeg_tags.hpp"
#include "ffmpeg_uri.hpp"
#include "ffmpeg_video.hpp"

extern "C" {
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace vesk {
namespace corvane {
namespace cv {

namespace {

// Seconds as a property: to the microsecond, the precision of FFmpeg's own.
std::string seconds_text(double seconds) {
    char text[40];
    std::snprintf(text, sizeof text, "%.6f", seconds);
    return text;
}

// Bound on one frame's samples, so that a stream's figures cannot make a
// block's allocation huge.
constexpr std::int64_t max_block_bytes = std::int64_t{64} << 20;

bool has_alpha(const AVCodecParameters& parameters) {
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(parameters.format));
    return descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA);
}

property_list properties_of(const AVFormatContext& context, const video_track* video,
                            const audio_track* audio) {
    property_list list{{"container", container_of(context)}};
    if (video) {
        const AVCodecParameters& parameters = *video->stream().codecpar;
        list.push_back({"video.codec", avcodec_get_name(parameters.codec_id)});
        const char* pixel = av_get_pix_fmt_name(static_cast<AVPixelFormat>(parameters.format));
        if (pixel) list.push_back({"video.pixel_format", pixel});
        list.push_back({"video.frames", std::to_string(video->frames())});
    }
    if (audio) {
        const AVCodecParameters& parameters = *audio->stream().codecpar;
        list.push_back({"audio.codec", avcodec_get_name(parameters.codec_id)});
        list.push_back({"audio.sample_rate", std::to_string(audio->rate())});
        list.push_back({"audio.channels", std::to_string(audio->channels())});
        list.push_back({"audio.samples", std::to_string(audio->samples())});
        const std::string format = sample_format_of(parameters);
        if (!format.empty()) list.push_back({"audio.sample_format", format});
    }
    if (context.bit_rate > 0) list.push_back({"bit_rate", std::to_string(context.bit_rate)});
    return list;
}

}  // namespace

struct ffmpeg_input::state {
    brevane::wstring uri;
    std::string mime;
    bool seekable = true;
    int video_streams = 0;
    int audio_streams = 0;
    std::unique_ptr<video_track> video;
    std::unique_ptr<audio_track> audio;
    std::unique_ptr<picture_converter> converter;
    AVRational fps{default_fps, 1};
    AVRational sar{1, 1};
    int width = 0, height = 0;  // of the pictures given
    int frames = 0;
    // The stream's sample that frame 0's block starts with.
    std::int64_t audio_offset = 0;
    double duration = 0;
    double video_span = 0, audio_span = 0;  // each stream read's own
    property_list properties;
    property_list orientation;  // video.rotation, ... (ffmpeg_orientation.hpp)
    media_tags tags;
    // For decoders of batches beside the track's own: the file, the video
    // stream, its libavcodec threads and the decoders a batch may use.
    ffmpeg_location location;  // of the file, for the decoders of a batch
    int video_stream = -1;
    int threads = 0;
    int decoders = 1;
    std::unique_ptr<decoder_pool> pool;
    bool from_index = false;

    // Frame k, its timing and sound, with the picture given.
    frame_ptr frame_at(int k, const tessane::ts::picture_ptr& picture);

    // The streams' spans, and the whole one: for sound alone its samples
    // over its rate, for a movie the container's length.
    void measure_duration() {
        double start = 0, end = 0;
        bool any = false;
        const auto span = [&](double from, double length, const char* key) {
            properties.push_back({key, seconds_text(length)});
            start = any ? std::min(start, from) : from;
            end = any ? std::max(end, from + length) : from + length;
            any = true;
        };
        if (video) {
            const double rate = av_q2d(fps);
            double length = static_cast<double>(frames) / rate;
            if (video->ordered_by_timestamps()) {
                const double last = video->duration_of(frames - 1);
                length = video->time_of(frames - 1) + (last > 0 ? last : 1.0 / rate);
            }
            span(video->start_time(), length, "video.duration");
            video_span = length;
        }
        if (audio) {
            double from = audio->start_time();
            // Sound a day away from the pictures has a damaged clock; it is placed with them.
            if (video && !(std::fabs(from - video->start_time()) < 86400)) from = video->start_time();
            audio_span = static_cast<double>(audio->samples()) / audio->rate();
            span(from, audio_span, "audio.duration");
        }
        duration = video || audio ? end - start : static_cast<double>(frames) / av_q2d(fps);
        // A movie's length is the container's, as FFmpeg's own tools give it, when
        // the container or the timestamps tell it; a guess from the bit rate is not.
        const AVFormatContext& file = video ? video->context() : audio->context();
        if (video && file.duration > 0 && file.duration_estimation_method != AVFMT_DURATION_FROM_BITRATE)
            duration = static_cast<double>(file.duration) / AV_TIME_BASE;
    }

    // Pictures turned as the display matrix says, unless asked not to or it
    // cannot be: then as stored, with the reason among the properties.
    void turn_upright(const AVStream& stream, bool wanted) {
        orientation = cv::turn_upright(stream, wanted, *converter, width, height, sar);
    }

    std::int64_t block_start(int k) const {
        return av_rescale_rnd(std::int64_t{k} * audio->rate(), fps.den, fps.num, AV_ROUND_DOWN);
    }
};

input_ptr ffmpeg_input::open(const brevane::wstring& uri) {
    if (brevane::parse_uri(brevane::to_string(uri)).scheme == "pipe") return ffmpeg_pipe_input::open(uri);
    const ffmpeg_uri where(uri);
    if (!where.only({"pixel", "threads", "fps", "decoders", "sample", "index", "video", "audio", "autorotate"})) return {};
    ffmpeg_read_options options;
    if (!parse_read_options(where, options)) return {};
    const std::string index = where.text("index", "container");
    if (index != "container" && index != "scan") {
        brevane::set_refusal("index=" + index + " is neither scan nor container");
        return {};
    }
    int decoders = 1;
    if (!where.number("decoders", 1, 64, 1, decoders)) return {};

    // The file is opened twice (a demuxer for each track) and seeked in.
    const std::optional<ffmpeg_location> location = ffmpeg_location_of(brevane::parse_uri(brevane::to_string(uri)));
    if (!location) return {};
    if (where.names_file() && !brevane::regular_or_missing(where.path())) return {};
    input_context context = open_demuxer(*location);
    if (!context) return {};
    auto shared = std::make_shared<state>();
    shared->uri = uri;
    shared->location = *location;
    shared->threads = options.threads;
    shared->decoders = decoders;
    shared->seekable = context->pb && (context->pb->seekable & AVIO_SEEKABLE_NORMAL);
    shared->video_streams = count_streams(*context, AVMEDIA_TYPE_VIDEO);
    shared->audio_streams = count_streams(*context, AVMEDIA_TYPE_AUDIO);
    int video = -1, audio = -1;
    if (!choose_stream(*context, AVMEDIA_TYPE_VIDEO, options.video, video) ||
        !choose_stream(*context, AVMEDIA_TYPE_AUDIO, options.audio, audio))
        return {};
    if (video < 0 && audio < 0) {
        const bool dropped = options.video.how == stream_choice::way::none || options.audio.how == stream_choice::way::none;
        brevane::set_refusal("'" + where.path() + "' has no video or audio stream" + (dropped ? " left to read" : ""));
        return {};
    }
    if (video >= 0 && where.has("fps")) {
        brevane::set_refusal("fps= is for files without video; a movie keeps its own rate");
        return {};
    }

    // The video's table from the container's own index where it is trusted
    // (ffmpeg_mp4_index.hpp) and the scan is not asked for, else from a scan
    // of the packets; the sound is then scanned alone, by a demuxer of its
    // own. Only the scan sees damage inside the packets that the demuxer's
    // parser reports, which makes the stream decoded whole at open.
    packet_table video_table, audio_table;
    const bool index_tried = video >= 0 && index == "container" && where.names_file();
    shared->from_index = index_tried && table_from_mp4_index(*context, video, where.path(), video_table);
    // The index's check read the first packets: the scan starts again from a
    // demuxer of its own, or it would miss them.
    if (index_tried && !shared->from_index) {
        context = open_demuxer(*location);
        if (!context) return {};
    }
    input_context second;
    bool damaged = false;
    // The streams not read are counted on the same pass, for the list of streams.
    stream_tallies tallies(*context);
    const bool tallied = !shared->from_index || audio >= 0;
    if (shared->from_index && audio >= 0) {
        second = open_demuxer(*location);
        std::vector<packet_table> tables;
        if (!second || !scan_packets(*second, {audio}, tables, &damaged, &tallies)) return {};
        audio_table = std::move(tables.front());
    } else if (!shared->from_index) {
        std::vector<int> streams;
        if (video >= 0) streams.push_back(video);
        if (audio >= 0) streams.push_back(audio);
        std::vector<packet_table> tables;
        if (!scan_packets(*context, streams, tables, &damaged, &tallies)) return {};
        if (video >= 0) video_table = std::move(tables.front());
        if (audio >= 0) audio_table = std::move(tables.back());
    }
    if (video >= 0 && video_table.empty()) video = -1;
    if (audio >= 0 && audio_table.empty() && video >= 0) audio = -1;
    if (video < 0 && audio < 0) {
        brevane::set_refusal("'" + where.path() + "' holds no frames");
        return {};
    }
    shared->mime = mime_of(*context->iformat, container_of(*context), video >= 0);
    shared->tags = read_ffmpeg_tags(*context, video, audio);

    if (video >= 0) {
        const AVStream& stream = *context->streams[video];
        AVRational rate = stream.avg_frame_rate;
        if (rate.num <= 0 || rate.den <= 0) rate = stream.r_frame_rate;
        if (rate.num <= 0 || rate.den <= 0) rate = AVRational{default_fps, 1};
        av_reduce(&shared->fps.num, &shared->fps.den, rate.num, rate.den, INT_MAX);
        const AVRational sar = av_guess_sample_aspect_ratio(context.get(), const_cast<AVStream*>(&stream), nullptr);
        if (sar.num > 0 && sar.den > 0) shared->sar = sar;
        const std::string chosen = options.pixel.empty() ? (has_alpha(*stream.codecpar) ? "b8g8r8a8" : "r8g8b8") : options.pixel;
        // Refused here, before a decoder allocates frames of the declared size.
        if (!picture_converter::fits(chosen, stream.codecpar->width, stream.codecpar->height)) return {};
        shared->converter.reset(new picture_converter(chosen));
        shared->width = stream.codecpar->width;
        shared->height = stream.codecpar->height;
        shared->turn_upright(stream, options.autorotate);
    } else {
        shared->fps = AVRational{options.fps, 1};
    }

    // The scanning demuxer goes on with the first stream; the second gets one of its own.
    if (video >= 0 && audio >= 0 && !second) {
        second = open_demuxer(*location);
        if (!second) return {};
    }
    if (video >= 0) {
        shared->video_stream = video;
        auto reader = std::make_unique<packet_reader>(std::move(context), *location, video, std::move(video_table));
        shared->video = video_track::open(std::move(reader), options.threads, damaged && !shared->from_index);
        if (!shared->video) return {};
        shared->frames = shared->video->frames();
    }
    if (audio >= 0) {
        input_context& own = video >= 0 ? second : context;
        auto reader = std::make_unique<packet_reader>(std::move(own), *location, audio, std::move(audio_table));
        shared->audio = audio_track::open(std::move(reader));
        // A movie whose sound cannot be decoded still has its pictures.
        if (!shared->audio && !shared->video) return {};
    }
    shared->properties = properties_of(shared->video ? shared->video->context() : shared->audio->context(),
                                       shared->video.get(), shared->audio.get());
    if (shared->audio) {
        const int rate = shared->audio->rate();
        const std::int64_t longest = av_rescale_rnd(rate, shared->fps.den, shared->fps.num, AV_ROUND_UP) + 1;
        shared->audio->set_type(options.sample.native ? shared->audio->native_type() : options.sample.type);
        if (longest * shared->audio->channels() * 4 > max_block_bytes) {
            brevane::set_refusal("a frame of " + std::to_string(rate) + " Hz audio at this frame rate is too long");
            return {};
        }
        if (shared->video) {
            const double lead = shared->audio->start_time() - shared->video->start_time();
            // A lead past a day is a damaged clock, not sound to wait for.
            shared->audio_offset = std::isfinite(lead) && std::fabs(lead) < 86400 ? -std::llround(lead * rate) : 0;
            shared->audio->set_first_read(shared->audio_offset);
        } else {
            const std::int64_t frames = av_rescale_rnd(shared->audio->samples(), shared->fps.num,
                                                       std::int64_t{rate} * shared->fps.den, AV_ROUND_UP);
            if (frames > INT_MAX) {
                brevane::set_refusal("the sound is longer than a frame count can say");
                return {};
            }
            shared->frames = static_cast<int>(frames);
        }
    }
    if (shared->frames < 1) {
        brevane::set_refusal("'" + where.path() + "' holds no frames");
        return {};
    }
    shared->measure_duration();
    const read_stream video_read{shared->video ? video : -1, shared->frames, shared->video_span};
    const read_stream audio_read{shared->audio ? audio : -1, shared->audio ? shared->audio->samples() : 0,
                                 shared->audio_span};
    const property_list streams =
        stream_properties(shared->video ? shared->video->context() : shared->audio->context(),
                          tallied ? &tallies : nullptr, video_read, audio_read);
    shared->properties.insert(shared->properties.end(), streams.begin(), streams.end());
    shared->properties.insert(shared->properties.end(), shared->orientation.begin(), shared->orientation.end());
    append_tag_properties(shared->properties, shared->tags);
    return input_ptr(new ffmpeg_input(std::move(shared)));
}

ffmpeg_input::ffmpeg_input(std::shared_ptr<state> shared) : state_(std::move(shared)) {}

const brevane::wstring ffmpeg_input::get_uri() const { return state_->uri; }
const brevane::wstring ffmpeg_input::get_mime_type() const { return brevane::to_wstring(state_->mime); }
bool ffmpeg_input::has_video() const { return state_->video != nullptr; }
bool ffmpeg_input::has_audio() const { return state_->audio != nullptr; }

void ffmpeg_input::get_fps(int& numerator, int& denominator) const {
    numerator = state_->fps.num;
    denominator = state_->fps.den;
}

int ffmpeg_input::get_frames() const { return state_->frames; }
bool ffmpeg_input::is_seekable() const { return state_->seekable; }

void ffmpeg_input::get_sar(int& numerator, int& denominator) const {
    numerator = state_->sar.num;
    denominator = state_->sar.den;
}

int ffmpeg_input::get_video_streams() const { return state_->video_streams; }
int ffmpeg_input::get_width() const { return state_->video ? state_->width : 0; }
int ffmpeg_input::get_height() const { return state_->video ? state_->height : 0; }

bool ffmpeg_input::shape_pictures(int width, int height, const std::wstring& pixel_format, int sar_numerator,
                                  int sar_denominator) {
    state& s = *state_;
    const std::string pixel = pixel_format.empty() ? s.converter->pixel() : brevane::to_string(pixel_format);
    if (!s.video || width < 1 || height < 1 || !picture_converter::known(pixel)) return false;
    if (!picture_converter::fits(pixel, width, height)) return false;
    s.converter->set_pixel(pixel);
    s.converter->scale_to(width, height);
    s.pool.reset();  // its decoders convert as they were told
    s.width = width;
    s.height = height;
    if (sar_numerator > 0 && sar_denominator > 0) s.sar = AVRational{sar_numerator, sar_denominator};
    return true;
}
int ffmpeg_input::get_audio_streams() const { return state_->audio_streams; }

double ffmpeg_input::get_duration() { return state_->duration; }


property_list ffmpeg_input::properties() const { return state_->properties; }
media_tags ffmpeg_input::tags() const { return state_->tags; }

bool ffmpeg_input::set_sample_format(const std::wstring& name) {
    if (!state_->audio) return brevane::refuse("the input has no audio");
    sample_request request;
    if (!parse_sample_request(brevane::to_string(name), request))
        return brevane::refuse("sample format must be native, pcm16, pcm32 or float32, not '" + brevane::to_string(name) + "'");
    state_->audio->set_type(request.native ? state_->audio->native_type() : request.type);
    return true;
}

std::wstring ffmpeg_input::get_sample_format() const {
    return state_->audio ? sample_type_name(state_->audio->type()) : L"";
}

int ffmpeg_input::position_at_time(double seconds) {
    const video_track* video = state_->video.get();
    if (!video || !video->ordered_by_timestamps()) return input_type::position_at_time(seconds);
    const int k = video->frame_at_time(seconds);
    return k >= 0 && seconds < get_duration() ? k : -1;
}

bool ffmpeg_input::table_from_index() const { return state_->from_index; }

bool ffmpeg_input::ordered_by_timestamps() const { return state_->video && state_->video->ordered_by_timestamps(); }

long long ffmpeg_input::pictures_decoded() const { return state_->video ? state_->video->pictures_decoded() : 0; }

int ffmpeg_input::repositions() const {
    return (state_->video ? state_->video->repositions() : 0) + (state_->audio ? state_->audio->repositions() : 0);
}

frame_ptr ffmpeg_input::fetch() {
    state& s = *state_;
    const int k = get_position();
    tessane::ts::picture_ptr picture;
    if (s.video && k >= 0 && k < s.frames) {
        const AVFrame* decoded = s.video->frame(k);
        if (decoded) picture = s.converter->convert(*decoded);
    }
    return s.frame_at(k, picture);
}

frame_ptr ffmpeg_input::state::frame_at(int k, const tessane::ts::picture_ptr& picture) {
    frame_ptr frame(new frame_type);
    frame->set_sar(sar.num, sar.den);
    frame->set_position(k);
    const double rate = static_cast<double>(fps.num) / fps.den;
    const bool timed = video && video->ordered_by_timestamps() && k >= 0 && k < frames;
    frame->set_pts(timed ? video->time_of(k) : k / rate);
    const double length = timed ? video->duration_of(k) : 0.0;
    frame->set_duration(length > 0 ? length : 1.0 / rate);
    if (k < 0 || k >= frames) {
        brevane::set_refusal("frame " + std::to_string(k) + " is outside the input's " + std::to_string(frames));
        if (audio) frame->set_audio(make_block(audio->type(), audio->rate(), audio->channels(), 0, audio->native_bits()));
        return frame;
    }
    if (picture) frame->set_image(picture);
    if (audio) {
        const std::int64_t start = block_start(k);
        // Sound alone ends with its last sample; with pictures every block
        // spans its frame, and the last one carries the sound that goes on
        // after the last picture, up to a block's bound.
        std::int64_t end = video ? block_start(k + 1) : std::min(block_start(k + 1), audio->samples());
        if (video && k == frames - 1) {
            const std::int64_t room = max_block_bytes / (std::int64_t{audio->channels()} * 4);
            end = std::max(end, std::min(audio->samples() - audio_offset, start + room));
        }
        const int samples = static_cast<int>(end - start);
        const sample_type type = audio->type();
        const audio_ptr block = make_block(type, audio->rate(), audio->channels(), samples,
                                           type == audio->native_type()              ? audio->native_bits()
                                           : audio->native_type() == sample_type::pcm16 ? 16
                                                                                        : 32);
        if (samples > 0 && block->size() == samples * audio->channels() * sample_width(type))
            audio->read(start + audio_offset, samples, block->data());
        frame->set_audio(block);
    }
    return frame;
}

std::vector<int> ffmpeg_input::decode_starts() {
    const video_track* video = state_->video.get();
    if (!video) return input_type::decode_starts();
    std::vector<int> starts;
    for (int k = 0; k < state_->frames; ++k)
        if (k == 0 || video->seek_point(k) != video->seek_point(k - 1)) starts.push_back(k);
    return starts;
}

bool ffmpeg_input::fetch_sorted(const std::vector<int>& positions, const frame_sink& sink, int decoders) {
    state& s = *state_;
    const int wanted = decoders > 0 ? decoders : s.decoders;
    // Frames counted in decode order all decode from the stream's start: one decoder serves them.
    if (wanted <= 1 || !s.video || !s.video->ordered_by_timestamps())
        return input_type::fetch_sorted(positions, sink, decoders);
    // A stretch: the frames asked that decode from one seek point.
    std::vector<std::size_t> stretches;
    for (std::size_t i = 0; i < positions.size(); ++i)
        if (i == 0 || s.video->seek_point(positions[i]) != s.video->seek_point(positions[i - 1])) stretches.push_back(i);
    if (stretches.size() < 2) return input_type::fetch_sorted(positions, sink, decoders);
    if (!s.pool) {
        s.pool.reset(new decoder_pool(s.location, s.video_stream, *s.video, s.threads, s.converter->pixel(),
                                      s.converter->target_width(), s.converter->target_height()));
        s.pool->orient(s.converter->orientation());
    }
    return s.pool->run(positions, stretches, wanted, [&](int k, const tessane::ts::picture_ptr& picture) {
        if (!picture) return brevane::refuse("no picture for frame " + std::to_string(k));
        return sink(k, s.frame_at(k, picture));
    });
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
