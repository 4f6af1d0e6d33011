#pragma once
// A picture file as a clip of one frame, or an image sequence as a clip of
// one frame per numbered file, through the image library's readers.
#include "corvane/cv/input_type.hpp"
#include "still_target.hpp"

#include <string>

namespace vesk {
namespace corvane {
namespace cv {

class still_input : public input_type {
public:
    // The input, or empty with the reason recorded: the file (the first of a
    // sequence) does not load, or the URI's queries are not numbers it takes.
    // A sequence starts at start=N, or else at the first of 0..4 that exists,
    // and runs while the numbered files follow without a gap.
    static input_ptr open(const brevane::wstring& uri);

    CORVANE_INPUT_QUERIES
    property_list properties() const override;
    // The picture of the file at the current position (loaded again unless it
    // is the one loaded last); empty with the reason when it does not load.
    frame_ptr fetch() override;

private:
    still_input(brevane::wstring uri, still_target target);

    brevane::wstring uri_;
    still_target target_;
    int first_ = 0;  // number of the first file
    int frames_ = 1;
    int width_ = 0;
    int height_ = 0;
    picture_ptr picture_;  // the one loaded last
    int picture_position_ = -1;
    std::string stored_format_;  // what frame 0's file holds (ts::stored_format)
};

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
