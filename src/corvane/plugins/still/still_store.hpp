#pragma once
// Writes the picture of every pushed frame through the image library's
// writers: each to its own numbered file for a sequence URI (from start=N, 0
// by default, counting pushes), or to the one file, which then holds the
// picture pushed last. Every file is written whole beside its name at push
// and they all take their names at complete(), together: a store dropped
// without it, or one whose complete() fails, leaves every old file as it was.
#include "brevane/pending_files.hpp"
#include "corvane/cv/store_type.hpp"
#include "still_target.hpp"

namespace vesk {
namespace corvane {
namespace cv {

class still_store : public store_type {
public:
    explicit still_store(still_target target) : target_(std::move(target)), next_(target_.start.value_or(0)) {}

    // False with the reason when no image writer takes the file's extension.
    bool init() override;
    // True when the picture was written whole; false with the writer's
    // reason, for a frame without a picture too, and nothing counted then.
    bool push(frame_ptr frame) override;
    // Puts every file written in place; the reason is recorded when that fails.
    void complete() override;

private:
    still_target target_;
    long long next_;  // past INT_MAX once the last number is written
    brevane::pending_files files_;
};

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
