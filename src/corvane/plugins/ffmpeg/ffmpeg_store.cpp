#include "ffmpeg_store.hpp"

#include "ffmpeg_protocols.hpp"
#include "ffmpeg_orientation.hpp"
#include "ffmpeg_tags.hpp"

#include "brevane/parameters.hpp"
#include "brevane/refusal.hpp"
#include "ffmpeg_log.hpp"

#include "corvane/cv/sample_conversion.hpp"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <climits>
#include <cmath>
#include <cstdio>
#include <set>

namespace vesk {
namespace corvane {
namespace cv {
namespace {

bool lists_format(const AVCodec& codec, AVPixelFormat format) {
    if (!codec.pix_fmts) return false;
    for (const AVPixelFormat* listed = codec.pix_fmts; *listed != AV_PIX_FMT_NONE; ++listed)
        if (*listed == format) return true;
    return false;
}

// Options of the store itself; every other one is the video encoder's.
bool is_store_option(const std::string& name) {
    static const std::set<std::string> own = {"vcodec", "acodec", "pix_fmt", "ab", "fps", "threads", "format", "rotate"};
    return own.count(name) != 0 || is_tag_parameter(name);
}

bool holds_sound(const audio_ptr& audio) { return audio && readable_block(*audio); }

bool has_pixels(const picture_ptr& picture) { return picture && picture->width() > 0 && picture->height() > 0 && picture->data(); }

// A container's own PCM codec is 16 bits; deeper sound gets the PCM codec of
// its depth, in the same byte order, where the container takes that one:
// nothing of the samples is lost.
const AVCodec* pcm_codec_for(const AVOutputFormat& container, const AVCodec* chosen, sample_type type, int bits) {
    if (chosen == nullptr || type == sample_type::pcm16) return chosen;
    const bool little = chosen->id == AV_CODEC_ID_PCM_S16LE;
    if (!little && chosen->id != AV_CODEC_ID_PCM_S16BE) return chosen;
    const AVCodecID deeper = type == sample_type::float32 ? (little ? AV_CODEC_ID_PCM_F32LE : AV_CODEC_ID_PCM_F32BE)
                             : bits <= 24                  ? (little ? AV_CODEC_ID_PCM_S24LE : AV_CODEC_ID_PCM_S24BE)
                                                           : (little ? AV_CODEC_ID_PCM_S32LE : AV_CODEC_ID_PCM_S32BE);
    const AVCodec* codec = avcodec_find_encoder(deeper);
    return codec && avformat_query_codec(&container, deeper, FF_COMPLIANCE_NORMAL) == 1 ? codec : chosen;
}

void set_default(AVDictionary** options, const char* key, const char* value) {
    if (!av_dict_get(*options, key, nullptr, 0)) av_dict_set(options, key, value, 0);
}

// The rate a frame's duration stands for: a common rate when the duration
// is a whole number of milliseconds, one of its frames rounded as Matroska
// and WebM keep times, else the ratio nearest the duration itself.
AVRational rate_of_duration(double seconds) {
    const double milliseconds = seconds * 1000;
    if (std::fabs(milliseconds - std::round(milliseconds)) > 1e-6) {
        const AVRational ratio = av_d2q(1.0 / seconds, 1001000);
        return ratio.num > 0 && ratio.den > 0 ? ratio : AVRational{25, 1};
    }
    static const AVRational common[] = {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1}, {48, 1},
                                        {50, 1}, {60000, 1001}, {60, 1}, {100, 1}, {120000, 1001}, {120, 1}};
    AVRational best{0, 1};
    double nearest = 0.0005 + 1e-9;
    for (const AVRational& rate : common) {
        const double off = std::fabs(seconds - av_q2d(av_inv_q(rate)));
        if (off < nearest) {
            nearest = off;
            best = rate;
        }
    }
    if (best.num > 0) return best;
    const AVRational ratio = av_d2q(1.0 / seconds, 1001000);
    return ratio.num > 0 && ratio.den > 0 ? ratio : AVRational{25, 1};
}

// A clock for pictures at their own times: a whole fraction of a frame at the
// rate, no coarser than 1/90000 s (MPEG's clock), so that frames at the rate
// fall on whole ticks and others within a tick of their times.
AVRational fine_time_base(AVRational rate) {
    const std::int64_t per_frame = av_rescale_rnd(90000, rate.den, rate.num, AV_ROUND_UP);
    AVRational base{0, 1};
    if (per_frame < 1 || !av_reduce(&base.num, &base.den, rate.den, std::int64_t{rate.num} * per_frame, INT_MAX))
        return AVRational{1, 90000};
    return base;
}

// How far a picture's time may lie from a frame at the rate and still be it.
constexpr double grid_slack = 0.0011;

struct dictionary {
    AVDictionary* entries = nullptr;
    ~dictionary() { av_dict_free(&entries); }
};

}  // namespace

ffmpeg_store::ffmpeg_store(const brevane::wstring& uri, const frame_ptr& sample) : where_(uri), path_(where_.path()) {
    clear_ffmpeg_log();
    if (!where_.well_formed()) {
        reason_ = brevane::last_refusal();
        return;
    }
    // Standard output ("pipe:") is written as the frames come: it cannot
    // wait for the end to take its content, nor be taken back on failure.
    const bool standard_output = brevane::parse_uri(brevane::to_string(uri)).scheme == "pipe";
    if (standard_output && path_ != "pipe:") {
        reason_ = "pipe: is standard output alone, not '" + path_ + "'";
        return;
    }
    if (!where_.names_file() && !standard_output) {
        reason_ = "the ffmpeg store writes files and standard output only, not '" + path_ + "'";
        return;
    }
    const std::string format = where_.text("format", "");
    if (standard_output && format.empty()) {
        reason_ = "standard output has no name to tell the container by: add ?format=NAME (matroska, mp4, wav, ...)";
        return;
    }
    if (standard_output) path_ = "standard output";
    const int made = avformat_alloc_output_context2(&muxer_, nullptr, format.empty() ? nullptr : format.c_str(),
                                                    standard_output ? nullptr : path_.c_str());
    if (made < 0 || !muxer_) {
        reason_ = format.empty() ? "libavformat has no container for '" + path_ + "'" : "libavformat has no container " + format;
        return;
    }
    if (muxer_->oformat->flags & AVFMT_NOFILE) {
        reason_ = std::string("the ") + muxer_->oformat->name + " container writes files of its own";
        return;
    }
    if (!standard_output && !(output_ = files_.open(path_))) {
        reason_ = brevane::last_refusal();
        return;
    }
    const int opened =
        open_fenced_output(&muxer_->pb, standard_output ? ffmpeg_standard_output() : ffmpeg_file_location(output_->path()));
    if (opened < 0) {
        reason_ = ffmpeg_failure("cannot write '" + path_ + "'", opened);
        files_.discard();
        output_ = nullptr;
        return;
    }
    usable_ = open_ = true;
    tags_ = with_query_tags({}, brevane::to_string(uri));
    uri_ = brevane::to_string(uri);
    if (sample && (has_pixels(sample->get_image()) || holds_sound(sample->get_audio())) && !lay_out(*sample)) {
        usable_ = false;
        stop(brevane::last_refusal());
    }
}

ffmpeg_store::~ffmpeg_store() {
    if (open_) {
        close_output();
        files_.discard();
        output_ = nullptr;
    }
    avformat_free_context(muxer_);
}

bool ffmpeg_store::init() { return usable_ || brevane::refuse(reason_); }

bool ffmpeg_store::set_tags(const media_tags& tags) {
    if (header_written_) return brevane::refuse("'" + path_ + "' has begun to be written; its tags are set before");
    tags_ = with_query_tags(tags, uri_);
    return true;
}

// The turn ?rotate= asks the players to give the pictures, as the stream's
// display matrix; the pictures themselves are written as they come.
bool ffmpeg_store::write_rotation() {
    const std::string asked = where_.text("rotate", "");
    if (asked.empty()) return true;
    if (asked != "0" && asked != "90" && asked != "180" && asked != "270")
        return brevane::refuse("rotate=" + asked + " is none of 0, 90, 180, 270");
    if (!video_) return brevane::refuse("rotate= turns pictures, and '" + path_ + "' gets none");
    auto* matrix = reinterpret_cast<std::int32_t*>(
        av_stream_new_side_data(video_->stream(), AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(std::int32_t)));
    if (!matrix) return brevane::refuse("no memory for the display matrix");
    set_display_rotation(matrix, std::stoi(asked));
    return true;
}

bool ffmpeg_store::write_header() {
    if (!write_ffmpeg_tags(*muxer_, tags_, video_ ? video_->stream() : nullptr, audio_ ? audio_->stream() : nullptr))
        return false;
    if (!write_rotation()) return false;
    clear_ffmpeg_log();
    const int error = avformat_write_header(muxer_, nullptr);
    if (error < 0) return refuse_ffmpeg("cannot start '" + path_ + "'", error);
    header_written_ = true;
    return true;
}

void ffmpeg_store::close_output() {
    if (muxer_ && muxer_->pb) avio_closep(&muxer_->pb);
}

bool ffmpeg_store::stop(const std::string& reason) {
    reason_ = reason;
    if (open_) {
        open_ = false;
        close_output();
        files_.discard();
        output_ = nullptr;
    }
    return brevane::refuse(reason_);
}

bool ffmpeg_store::write(AVPacket& packet, AVStream&) {
    const int error = av_interleaved_write_frame(muxer_, &packet);
    return error >= 0 || refuse_ffmpeg("cannot write '" + path_ + "'", error);
}

bool ffmpeg_store::lay_out(frame_type& frame) {
    const picture_ptr picture = frame.get_image();
    const audio_ptr audio = frame.get_audio();
    const AVOutputFormat& container = *muxer_->oformat;
    const bool webm = std::string(container.name) == "webm";
    const bool global_header = (container.flags & AVFMT_GLOBALHEADER) != 0;
    const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
    // MPEG-TS answers no query, and carries H.264 and AAC as well as its own defaults.
    const bool transport = std::string(container.name) == "mpegts";
    const bool takes_h264 = x264 && (transport || avformat_query_codec(&container, AV_CODEC_ID_H264, FF_COMPLIANCE_NORMAL) == 1);
    int threads = 0;
    if (!where_.number("threads", 0, 64, 0, threads)) return false;

    AVRational rate{25, 1};
    const std::string fps = where_.text("fps", "");
    if (!fps.empty()) {
        const auto parsed = brevane::parse_rate(fps, 1, 1000000);
        if (!parsed) return brevane::refuse("fps=" + fps + " is not a rate like 25 or 30000/1001");
        rate = AVRational{static_cast<int>(parsed->numerator), static_cast<int>(parsed->denominator)};
    } else if (frame.get_duration() > 0) {
        rate = rate_of_duration(frame.get_duration());
    }
    // Pictures go at their own times where the container keeps any times,
    // else (and with fps=) one frame at the rate after another.
    const std::string muxer_name = container.name;
    const bool any_times = (container.flags & AVFMT_VARIABLE_FPS) || muxer_name == "mp4" || muxer_name == "mov" ||
                           muxer_name == "ipod" || muxer_name == "3gp" || muxer_name == "3g2" || muxer_name == "ismv";
    own_times_ = fps.empty() && any_times;
    time_base_ = own_times_ ? fine_time_base(rate) : av_inv_q(rate);
    ticks_per_frame_ = av_rescale_q(1, av_inv_q(rate), time_base_);
    rate_ = rate;

    if (has_pixels(picture) && container.video_codec != AV_CODEC_ID_NONE) {
        const std::string name = where_.text("vcodec", "");
        const AVCodec* codec = !name.empty() ? avcodec_find_encoder_by_name(name.c_str())
                               : webm        ? avcodec_find_encoder_by_name("libvpx-vp9")
                               : takes_h264  ? x264
                                             : avcodec_find_encoder(container.video_codec);
        if (!codec || codec->type != AVMEDIA_TYPE_VIDEO)
            return brevane::refuse(name.empty() ? "no video encoder for '" + path_ + "'" : "no video encoder " + name);
        dictionary options;
        for (const auto& option : where_.options())
            if (!is_store_option(option.first)) av_dict_set(&options.entries, option.first.c_str(), option.second.c_str(), 0);
        const std::string codec_name = codec->name;
        const bool quality_given = where_.has("crf") || where_.has("qp") || where_.has("b");
        if (codec_name == "libx264" || codec_name == "libx264rgb" || codec_name == "libx265") {
            if (!quality_given) set_default(&options.entries, "crf", "23");
            set_default(&options.entries, "preset", "medium");
            // x265 writes its own lines to standard error, past libavcodec's
            // log; its failures still come back through libavcodec.
            if (codec_name == "libx265") set_default(&options.entries, "x265-params", "log-level=none");
        } else if (codec_name == "libvpx-vp9") {
            if (!quality_given) {
                set_default(&options.entries, "crf", "31");
                set_default(&options.entries, "b", "0");
            }
            set_default(&options.entries, "deadline", "good");
            set_default(&options.entries, "cpu-used", "4");
            set_default(&options.entries, "row-mt", "1");
        }
        video_encoder::settings chosen;
        chosen.codec = codec;
        // 4:2:0 by default where the encoder takes it (what players expect of
        // H.264 and VP9); otherwise the closest format the encoder lists.
        // yuv4mpeg's raw pictures take only YUV and grey: 4:4:4 keeps most.
        const bool y4m = std::string(container.name) == "yuv4mpegpipe";
        const std::string pixel = where_.text(
            "pix_fmt", !name.empty() ? "" : y4m ? "yuv444p" : lists_format(*codec, AV_PIX_FMT_YUV420P) ? "yuv420p" : "");
        chosen.pixel_format = pixel.empty() ? AV_PIX_FMT_NONE : av_get_pix_fmt(pixel.c_str());
        if (!pixel.empty() && chosen.pixel_format == AV_PIX_FMT_NONE) return brevane::refuse("no pixel format " + pixel);
        chosen.rate = rate;
        chosen.time_base = time_base_;
        chosen.options = &options.entries;
        chosen.threads = threads;
        chosen.global_header = global_header;
        int sar_numerator = 1, sar_denominator = 1;
        frame.get_sar(sar_numerator, sar_denominator);
        video_ = video_encoder::open(*muxer_, *picture, sar_numerator, sar_denominator, chosen);
        if (!video_) return false;
        if (const AVDictionaryEntry* unused = av_dict_get(options.entries, "", nullptr, AV_DICT_IGNORE_SUFFIX))
            return brevane::refuse("the " + codec_name + " encoder takes no option '" + unused->key + "'");
    } else {
        // Options the store passes to the video encoder mean nothing without one.
        for (const auto& option : where_.options())
            if (!is_store_option(option.first))
                return brevane::refuse("option '" + option.first + "' is for the video encoder, and '" + path_ +
                                       "' gets no video");
    }
    if (holds_sound(audio) && container.audio_codec != AV_CODEC_ID_NONE) {
        const std::string name = where_.text("acodec", "");
        const bool aac = takes_h264 && (transport || avformat_query_codec(&container, AV_CODEC_ID_AAC, FF_COMPLIANCE_NORMAL) == 1);
        sample_type type = sample_type::pcm16;
        sample_type_of(*audio, type);
        const AVCodec* codec = !name.empty() ? avcodec_find_encoder_by_name(name.c_str())
                               : webm        ? avcodec_find_encoder_by_name("libopus")
                               : aac         ? avcodec_find_encoder(AV_CODEC_ID_AAC)
                                             : pcm_codec_for(container, avcodec_find_encoder(container.audio_codec), type,
                                                             significant_bits_of(*audio));
        if (!codec || codec->type != AVMEDIA_TYPE_AUDIO)
            return brevane::refuse(name.empty() ? "no audio encoder for '" + path_ + "'" : "no audio encoder " + name);
        dictionary options;
        if (where_.has("ab")) av_dict_set(&options.entries, "b", where_.text("ab", "").c_str(), 0);
        audio_encoder::settings chosen;
        chosen.codec = codec;
        chosen.options = &options.entries;
        chosen.global_header = global_header;
        audio_ = audio_encoder::open(*muxer_, audio->frequency(), audio->channels(), type, significant_bits_of(*audio), chosen);
        if (!audio_) return false;
    }
    if (!video_ && !audio_) return brevane::refuse(std::string("the ") + container.name + " container takes nothing the frame carries");
    first_position_ = frame.get_position();
    first_pts_ = frame.get_pts();
    laid_out_ = true;
    return true;
}

std::int64_t ffmpeg_store::picture_time(const frame_type& frame) const {
    const std::int64_t by_position = (std::int64_t{frame.get_position()} - first_position_) * ticks_per_frame_;
    std::int64_t pts = by_position;
    if (own_times_) {
        const double seconds = frame.get_pts() - first_pts_;
        const double ticks = seconds / av_q2d(time_base_);
        pts = std::isfinite(ticks) && std::fabs(ticks) < 9.0e15 ? std::llround(ticks) : by_position;
        // A time within a millisecond of a frame at the rate is that frame's:
        // Matroska and WebM keep times to the millisecond.
        const double frames = seconds / av_q2d(av_inv_q(rate_));
        if (std::fabs(frames - std::round(frames)) * av_q2d(av_inv_q(rate_)) <= grid_slack)
            pts = static_cast<std::int64_t>(std::llround(frames)) * ticks_per_frame_;
        // Frames without times of their own (all at 0, or repeated) go by
        // their positions; a time that goes back goes one frame after the last.
        if (pts <= last_pts_) pts = by_position;
    }
    if (pts <= last_pts_) pts = last_pts_ + ticks_per_frame_;
    return pts;
}

bool ffmpeg_store::push(frame_ptr frame) {
    if (!open_) return brevane::refuse(reason_.empty() ? "the file is complete" : reason_);
    if (!frame) return brevane::refuse("no frame");
    const picture_ptr picture = frame->get_image();
    const audio_ptr audio = frame->get_audio();
    if (!has_pixels(picture) && !holds_sound(audio))
        return brevane::refuse(audio ? "the frame carries no picture, and its sound cannot be read: " + brevane::last_refusal()
                                     : "the frame carries neither a picture nor sound");
    if (!laid_out_ && !lay_out(*frame)) return stop(brevane::last_refusal());
    if (!header_written_ && !write_header()) return stop(brevane::last_refusal());
    // Streams are fixed once the header is written: what has none would be
    // lost. A container that holds no sound at all (GIF) takes the pictures
    // alone, as ffmpeg's own choice of streams does.
    const AVOutputFormat& container = *muxer_->oformat;
    if (has_pixels(picture) && !video_ && container.video_codec != AV_CODEC_ID_NONE)
        return brevane::refuse("the frame brings a picture, and '" + path_ + "' was opened without a video stream");
    if (holds_sound(audio) && !audio_ && container.audio_codec != AV_CODEC_ID_NONE)
        return brevane::refuse("the frame brings sound, and '" + path_ + "' was opened without a sound stream");
    const packet_writer writer = [this](AVPacket& packet, AVStream& stream) { return write(packet, stream); };
    bool took = false;
    if (video_ && has_pixels(picture)) {
        const std::int64_t pts = picture_time(*frame);
        if (!video_->encode(picture, pts, writer)) {
            if (brevane::last_refusal().find("cannot write") != std::string::npos) return stop(brevane::last_refusal());
            return false;
        }
        last_pts_ = pts;
        took = true;
    }
    if (audio_ && holds_sound(audio)) {
        if (audio->frequency() != audio_->rate() || audio->channels() != audio_->channels())
            return brevane::refuse("a block of " + std::to_string(audio->frequency()) + " Hz, " + std::to_string(audio->channels()) +
                                   " channels in a stream of " + std::to_string(audio_->rate()) + " Hz, " +
                                   std::to_string(audio_->channels()));
        // The stream takes the first block's layout; others are converted to it.
        const audio_ptr same = convert_block(audio, audio_->type());
        if (!same) return false;
        if (!audio_->encode(same->data(), same->samples(), writer)) return stop(brevane::last_refusal());
        took = true;
    }
    return took || brevane::refuse("the frame carries nothing this file's streams take");
}

void ffmpeg_store::complete() {
    if (!open_) {
        if (!reason_.empty()) brevane::set_refusal(reason_);
        return;
    }
    if (!laid_out_) {
        stop("no frame with a picture or sound came, so '" + path_ + "' was not written");
        return;
    }
    if (!header_written_ && !write_header()) {
        stop(brevane::last_refusal());
        return;
    }
    const packet_writer writer = [this](AVPacket& packet, AVStream& stream) { return write(packet, stream); };
    bool finished = (!video_ || video_->finish(writer)) && (!audio_ || audio_->finish(writer));
    std::string reason = brevane::last_refusal();
    if (finished) {
        const int error = av_write_trailer(muxer_);
        // The caller says which file it could not finish.
        if (error < 0) reason = ffmpeg_failure("cannot write the end of the file", error);
        finished = error >= 0;
    }
    if (finished) {
        const int error = avio_closep(&muxer_->pb);
        if (error < 0) reason = ffmpeg_failure("cannot write '" + path_ + "'", error);
        finished = error >= 0;
    }
    if (!finished) {
        stop(reason);
        return;
    }
    open_ = false;
    if (!files_.commit()) reason_ = brevane::last_refusal();
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
