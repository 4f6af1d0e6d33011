/*
 * Copies metadata both ways between FFmpeg's dictionaries and media_tags. Reading goes through the
 * container, the two chosen streams and then the chapters, with one dropped count running through
 * them all. Writing takes the same order and stops at the first failed allocation, leaving in the
 * muxer what was already set.
 */
#include "ffmpeg_tags.hpp"

#include "brevane/refusal.hpp"

#include <cmath>
#include <cstring>

namespace vesk {
namespace corvane {
namespace cv {
namespace {

void read_dictionary(const AVDictionary* dictionary, property_list& into, std::size_t& dropped) {
    const AVDictionaryEntry* entry = nullptr;
    // The empty key with AV_DICT_IGNORE_SUFFIX matches every entry, and passing the last entry
    // back resumes after it.
    while ((entry = av_dict_get(dictionary, "", entry, AV_DICT_IGNORE_SUFFIX))) {
        // Bounded before a copy is made: a huge value is never copied.
        const std::size_t length = ::strnlen(entry->value, longest_tag_value + 1);
        // The scan stops one byte past the limit, so a value of exactly longest_tag_value bytes is
        // kept and a longer one is counted as dropped.
        if (length > longest_tag_value) {
            ++dropped;
            continue;
        }
        add_tag(into, entry->key, std::string(entry->value, length), dropped);
    }
}

bool write_dictionary(AVDictionary** dictionary, const property_list& tags, bool stream) {
    for (const property& tag : tags) {
        // Exact spellings only: a key such as "Duration" is still written.
        if (stream && (tag.key == "encoder" || tag.key == "duration" || tag.key == "DURATION")) continue;
        if (av_dict_set(dictionary, tag.key.c_str(), tag.value.c_str(), 0) < 0)
            return brevane::refuse("no memory for the tags");
    }
    return true;
}

}  // namespace

media_tags read_ffmpeg_tags(const AVFormatContext& context, int video, int audio) {
    media_tags tags;
    read_dictionary(context.metadata, tags.container, tags.dropped);
    const auto stream_tags = [&](int index, property_list& into) {
        // The sign is tested before the cast, since -1 as unsigned would be a huge index.
        if (index >= 0 && static_cast<unsigned>(index) < context.nb_streams)
            read_dictionary(context.streams[index]->metadata, into, tags.dropped);
    };
    stream_tags(video, tags.video);
    stream_tags(audio, tags.audio);
    for (unsigned i = 0; i < context.nb_chapters; ++i) {
        const AVChapter& chapter = *context.chapters[i];
        // A zero denominator would make av_q2d divide by zero, so such a chapter is counted as
        // dropped.
        if (chapter.time_base.num <= 0 || chapter.time_base.den <= 0) {
            ++tags.dropped;
            continue;
        }
        const AVDictionaryEntry* title = av_dict_get(chapter.metadata, "title", nullptr, 0);
        add_chapter(tags, static_cast<double>(chapter.start) * av_q2d(chapter.time_base),
                    static_cast<double>(chapter.end) * av_q2d(chapter.time_base),
                    title ? std::string(title->value, ::strnlen(title->value, longest_tag_value + 1)) : "");
    }
    order_chapters(tags.chapters);
    return tags;
}

bool write_ffmpeg_tags(AVFormatContext& muxer, const media_tags& tags, AVStream* video, AVStream* audio) {
    if (!write_dictionary(&muxer.metadata, tags.container, false)) return false;
    if (video && !write_dictionary(&video->metadata, tags.video, true)) return false;
    if (audio && !write_dictionary(&audio->metadata, tags.audio, true)) return false;
    const AVRational microseconds{1, 1000000};
    for (const chapter& each : tags.chapters) {
        // As the ffmpeg command adds them; avformat_free_context frees them.
        void* grown = av_realloc_array(muxer.chapters, muxer.nb_chapters + 1, sizeof *muxer.chapters);
        if (!grown) return brevane::refuse("no memory for the chapters");
        // Stored at once, because the old array may have moved and its pointer is then dead.
        muxer.chapters = static_cast<AVChapter**>(grown);
        AVChapter* made = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        if (!made) return brevane::refuse("no memory for the chapters");
        // The count rises only once the chapter exists, so no counted slot is ever without one.
        // Ids therefore run from 1.
        muxer.chapters[muxer.nb_chapters++] = made;
        made->id = muxer.nb_chapters;
        made->time_base = microseconds;
        // Seconds become whole microseconds by rounding, so 1.5 is stored as 1500000.
        made->start = std::llround(each.start * 1e6);
        made->end = std::llround(each.end * 1e6);
        if (!each.title.empty() && av_dict_set(&made->metadata, "title", each.title.c_str(), 0) < 0)
            return brevane::refuse("no memory for the chapters");
    }
    return true;
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
