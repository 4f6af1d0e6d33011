/*
 * Opens a picture file, or a numbered run of them, as a clip and hands out its pictures as frames.
 * open parses the URI, finds which files of a pattern exist and loads the first picture through
 * fetch, so an unreadable first file is refused before the input is returned. That load also fixes
 * the clip's size and stored format for the queries to answer later. The picture loaded last is
 * kept with its position, and each frame gets a copy of it.
 */
#include "still_input.hpp"

#include "brevane/refusal.hpp"
#include "tessane/image_io.hpp"
#include "tessane/picture_copy.hpp"
#include "tessane/stored_format.hpp"

#include <cctype>
#include <climits>

namespace vesk {
namespace corvane {
namespace cv {
namespace {

// The extension of the path, lower case, without the dot.
std::string extension_of(const std::string& path) {
    const auto dot = path.rfind('.');
    // A slash after the dot means the dot belongs to a directory: "shots.v2/frame" has no
    // extension, "shots.v2/frame.PNG" gives "png".
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return {};
    std::string extension = path.substr(dot + 1);
    // tolower is undefined for negative values other than EOF, which a plain char can hold, hence
    // the cast to unsigned char.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

}  // namespace

input_ptr still_input::open(const brevane::wstring& uri) {
    still_target target;
    if (!parse_still_target(brevane::to_string(uri), target)) return {};
    boost::shared_ptr<still_input> input(new still_input(uri, target));
    if (target.pattern) {
        const frame_run run = existing_frames(*target.pattern, target.start);
        if (run.count == 0) {
            brevane::set_refusal("no file '" + target.file(run.first) + "'");
            return {};
        }
        // Must be set before fetch, which adds first_ to the position to choose the file: with
        // first_ 3, position 0 loads number 3.
        input->first_ = run.first;
        input->frames_ = run.count;
    }
    // The frame is dropped here; the call is made to fill picture_, which the size is read from.
    if (!input->fetch()) return {};
    // The clip's size is its first picture's, whatever the later ones hold.
    input->width_ = input->picture_->width();
    input->height_ = input->picture_->height();
    return input;
}

still_input::still_input(brevane::wstring uri, still_target target) : uri_(std::move(uri)), target_(std::move(target)) {}

const brevane::wstring still_input::get_uri() const { return uri_; }

const brevane::wstring still_input::get_mime_type() const {
    const std::string extension = extension_of(target_.path);
    if (extension == "jpg" || extension == "jpeg") return L"image/jpeg";
    if (extension == "tif" || extension == "tiff") return L"image/tiff";
    if (extension == "hdr" || extension == "pic") return L"image/vnd.radiance";
    if (extension == "exr") return L"image/x-exr";
    if (extension == "ppm") return L"image/x-portable-pixmap";
    if (extension == "pgm") return L"image/x-portable-graymap";
    if (extension == "pbm") return L"image/x-portable-bitmap";
    if (extension == "pnm") return L"image/x-portable-anymap";
    // Other extensions become the subtype as they are, "png" giving "image/png"; without an
    // extension the type is empty.
    return extension.empty() ? L"" : L"image/" + brevane::to_wstring(extension);
}

bool still_input::has_video() const { return true; }
bool still_input::has_audio() const { return false; }

void still_input::get_fps(int& numerator, int& denominator) const {
    numerator = target_.fps_numerator;
    denominator = target_.fps_denominator;
}

int still_input::get_frames() const { return frames_; }
bool still_input::is_seekable() const { return true; }

void still_input::get_sar(int& numerator, int& denominator) const {
    numerator = 1;
    denominator = 1;
}

int still_input::get_video_streams() const { return 1; }
int still_input::get_width() const { return width_; }
int still_input::get_height() const { return height_; }
int still_input::get_audio_streams() const { return 0; }

property_list still_input::properties() const {
    property_list list;
    const std::string extension = extension_of(target_.path);
    if (!extension.empty()) list.push_back({"container", target_.pattern ? "image sequence" : extension});
    if (!extension.empty()) list.push_back({"video.codec", extension});
    // As the file stores it, and as it is read.
    if (!stored_format_.empty()) list.push_back({"video.pixel_format", stored_format_});
    // picture_ is empty after a failed fetch, and the entry is then left out.
    if (picture_ && picture_->format)
        list.push_back({"video.read_as", brevane::to_string(picture_->format->pixel_format)});
    list.push_back({"video.frames", std::to_string(frames_)});
    if (target_.pattern) {
        list.push_back({"still.first_file", target_.file(first_)});
        // Both ends are included: 5 frames from number 3 end at file 7.
        list.push_back({"still.last_file", target_.file(first_ + (frames_ - 1))});
    }
    return list;
}

frame_ptr still_input::fetch() {
    const int position = get_position();
    // Repeated fetches at one position reuse the kept picture instead of reading the file again.
    if (position != picture_position_ || !picture_) {
        const std::string file = target_.file(first_ + position);
        picture_ = tessane::ts::load(target_.file_uri(first_ + position));
        // After a failed load -1 matches no position, so the next fetch tries the file again.
        picture_position_ = picture_ ? position : -1;
        // Asked for right after the load it describes, and for frame 0 alone, so later files do
        // not change the reported format.
        if (picture_ && position == 0) stored_format_ = tessane::ts::stored_format();
        if (!picture_) {
            brevane::set_refusal(tessane::ts::last_error());
            return {};
        }
    }
    frame_ptr frame(new frame_type);
    frame->set_sar(1, 1);
    frame->set_pts(position / fps());
    frame->set_duration(1.0 / fps());
    frame->set_position(position);
    // The caller may write into what it is given: the kept picture stays ours.
    const picture_ptr own = tessane::ts::copy_of(picture_);
    if (!own) return {};
    frame->set_image(own);
    return frame;
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
