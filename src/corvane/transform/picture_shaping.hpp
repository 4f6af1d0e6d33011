#pragma once
/// @file
/// An input that can make its pictures at another size and pixel format on
/// its own decoding path, in the one scaling step with its own conversion:
/// the ffmpeg input scales the decoder's YUV pictures straight to RGB, as
/// `ffmpeg -vf scale=W:H -pix_fmt rgb24` does, which a second scaling of
/// RGB pictures would not equal. The transform stage asks an input it wraps
/// through this interface (dynamic_cast) before any frame is fetched.
#include "corvane/transform/export.hpp"

#include <string>

namespace vesk {
namespace corvane {
namespace cv {

class CORVANE_TRANSFORM_EXPORT picture_shaping {
public:
    virtual ~picture_shaping();
    /// From now on every picture is width x height pixels in pixel_format
    /// (L"" keeps the input's own), scaled with the bicubic filter, and
    /// frames carry the sample aspect ratio given; the input's get_width,
    /// get_height and get_sar say so too. False, changing nothing, when the
    /// input cannot.
    virtual bool shape_pictures(int width, int height, const std::wstring& pixel_format, int sar_numerator,
                                int sar_denominator) = 0;
};

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
