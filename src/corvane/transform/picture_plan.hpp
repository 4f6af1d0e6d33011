#pragma once
/// @file
/// What the transform stage does to pictures of one size: the figures
/// worked out from the options once, and the shaping of each picture.
#include "corvane/transform/export.hpp"
#include "corvane/transform/transform_options.hpp"
#include "tessane/image.hpp"

#include <string>

namespace vesk {
namespace corvane {
namespace cv {

struct CORVANE_TRANSFORM_EXPORT picture_plan {
    int source_width = 0, source_height = 0;
    std::optional<picture_rectangle> crop;
    /// The size after the crop and the scaling (the crop's, or the source's, when not scaled).
    int scaled_width = 0, scaled_height = 0;
    std::optional<picture_rectangle> pad;
    std::wstring pixel_format;  ///< empty keeps the source's
    /// The sample aspect ratio of the pictures made: the source's, changed by
    /// the scaling as ffmpeg's scale filter changes it.
    int sar_numerator = 1, sar_denominator = 1;

    int width() const { return pad ? pad->width : scaled_width; }
    int height() const { return pad ? pad->height : scaled_height; }
    bool scales() const;
    bool changes_nothing() const;

    /// The plan for pictures of width x height at sar; false with the reason
    /// recorded when the crop is not inside, the pad does not hold the
    /// picture, a side in proportion comes to 0, or a size passes the limit.
    static bool make(const transform_options& options, int width, int height, int sar_numerator, int sar_denominator,
                     picture_plan& plan);
};

/// The picture as the plan shapes it: the picture itself where the plan
/// changes nothing, a window on its buffer where it only crops; empty with
/// the reason recorded when it cannot be made.
CORVANE_TRANSFORM_EXPORT tessane::ts::picture_ptr shape_picture(const tessane::ts::picture_ptr& picture,
                                                                 const picture_plan& plan);

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
