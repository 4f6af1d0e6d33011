#include "ffmpeg_container.hpp"

namespace vesk {
namespace corvane {
namespace cv {

// The container's short name, from the file's content (a renamed file keeps
// it): the demuxer's name, the brand of an ISO media file, and for Matroska
// "webm" when every stream is one WebM allows.
std::string container_of(const AVFormatContext& context) {
    const std::string names = context.iformat->name;
    if (names.compare(0, 4, "mov,") == 0) {
        const AVDictionaryEntry* brand = av_dict_get(context.metadata, "major_brand", nullptr, 0);
        const std::string major = brand ? brand->value : "";
        if (major == "qt  ") return "mov";
        if (major.compare(0, 3, "M4A") == 0 || major.compare(0, 3, "M4B") == 0) return "m4a";
        if (major.compare(0, 3, "3gp") == 0) return "3gp";
        if (major.compare(0, 3, "3g2") == 0) return "3g2";
        return "mp4";
    }
    if (names == "matroska,webm") {
        for (unsigned i = 0; i < context.nb_streams; ++i) {
            const AVCodecID codec = context.streams[i]->codecpar->codec_id;
            if (codec != AV_CODEC_ID_VP8 && codec != AV_CODEC_ID_VP9 && codec != AV_CODEC_ID_AV1 &&
                codec != AV_CODEC_ID_OPUS && codec != AV_CODEC_ID_VORBIS)
                return "mkv";
        }
        return "webm";
    }
    return names.substr(0, names.find(','));
}

// The MIME type of a container, by the demuxer's own list or its name.
std::string mime_of(const AVInputFormat& format, const std::string& container, bool video) {
    const std::string name = format.name;
    if (name.compare(0, 3, "mov") == 0) {
        if (container == "mov") return "video/quicktime";
        if (container == "3gp") return video ? "video/3gpp" : "audio/3gpp";
        if (container == "3g2") return video ? "video/3gpp2" : "audio/3gpp2";
        return video && container != "m4a" ? "video/mp4" : "audio/mp4";
    }
    // A picture read by its image demuxer ("png_pipe") is of its own type.
    const std::string pipe = "_pipe";
    if (name.size() > pipe.size() && name.compare(name.size() - pipe.size(), pipe.size(), pipe) == 0) {
        const std::string picture = name.substr(0, name.size() - pipe.size());
        if (picture == "ppm") return "image/x-portable-pixmap";
        if (picture == "pgm" || picture == "pgmyuv") return "image/x-portable-graymap";
        if (picture == "pbm") return "image/x-portable-bitmap";
        if (picture == "pam") return "image/x-portable-arbitrarymap";
        if (picture == "jpeg" || picture == "jpegls") return "image/jpeg";
        if (picture == "svg") return "image/svg+xml";
        return "image/" + picture;
    }
    if (name == "matroska,webm" && container == "webm") return video ? "video/webm" : "audio/webm";
    if (name == "matroska,webm") return video ? "video/x-matroska" : "audio/x-matroska";
    if (name == "mpegts") return "video/mp2t";
    if (name == "avi") return "video/x-msvideo";
    if (name == "mp3") return "audio/mpeg";
    if (name == "ogg") return video ? "video/ogg" : "audio/ogg";
    if (format.mime_type && *format.mime_type) {
        const std::string listed = format.mime_type;
        return listed.substr(0, listed.find(','));
    }
    return (video ? "video/x-" : "audio/x-") + name.substr(0, name.find(','));
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
