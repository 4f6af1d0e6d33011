/*
 * Carries pictures and sound between the program's own types and numpy arrays. Going out, a view
 * is laid over the existing memory without a copy, after a check that its rows or samples lie
 * inside the buffer, and a capsule keeps the owner alive as long as the array. Coming in, dtype
 * and shape are checked, a new picture or block is made, and copy_rows fills it from an array of
 * whatever strides. Both picture directions take their strides from layout_of, so they agree on
 * where a row begins.
 */
#include "array_views.hpp"

#include "brevane/string.hpp"
#include "corvane/cv/sample_type.hpp"
#include "error.hpp"
#include "tessane/make_picture.hpp"
#include "tessane/pixel_rows.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vesk {
namespace corvane {
namespace python {
namespace {

namespace ts = vesk::tessane::ts;

}  // namespace

// Fetching pybind11's table of numpy functions here means that a missing or unusable numpy shows
// up in this call and not at the first array made.
void prepare_numpy() {
    py::module_::import("numpy");
    py::detail::npy_api::get();
}

// Describes the picture's memory as shape and byte strides, and throws if that would reach past
// the buffer. An empty layout returns before the pointers are compared, so its base must not be
// read.
picture_layout layout_of(const ts::picture& picture) {
    const auto& surface = *picture.format;
    picture_layout layout;
    layout.base = picture.data();
    layout.component = ts::component_bytes(surface.pixel_format);
    layout.channels = surface.channels;
    layout.width = picture.width();
    layout.height = picture.height();
    layout.depth = surface.depth;
    // The pitch counts components, not bytes: a pitch of 12 floats is a stride of 48 bytes.
    layout.row_stride = py::ssize_t{picture.pitch()} * layout.component;
    layout.slice_stride = layout.row_stride * surface.height;
    if (layout.empty()) return layout;
    const std::int64_t offset = picture.data() - surface.data;
    // The last row is counted only up to its last pixel, as padding after it need not exist. For 4
    // x 3 pixels of r8g8b8 with rows 16 bytes apart this is 2 * 16 + 12 = 44, not 48.
    const std::int64_t last_row_end =
        (std::int64_t{layout.height} - 1) * layout.row_stride + std::int64_t{layout.width} * layout.channels * layout.component;
    const std::int64_t end = offset + (std::int64_t{layout.depth} - 1) * layout.slice_stride + last_row_end;
    if (!ts::rows_inside_buffer(picture) || end > picture.size())
        throw error("the picture's rows lie outside its buffer");
    return layout;
}

namespace {

// Has to match the component sizes of make_for; a size other than 4 or 2 is taken as uint8.
py::dtype dtype_of(const picture_layout& layout) {
    if (layout.component == 4) return py::dtype::of<float>();
    return layout.component == 2 ? py::dtype::of<std::uint16_t>() : py::dtype::of<std::uint8_t>();
}

template <typename Pointer>
py::capsule keeper(const Pointer& pointer) {
    // The capsule owns a heap copy of the pointer. numpy holds the capsule as the array's base and
    // drops it with the last array that uses the memory, which deletes the copy and gives up its
    // hold on the picture or block.
    return py::capsule(new Pointer(pointer), [](void* held) { delete static_cast<Pointer*>(held); });
}

// Copies rows x columns items of item_bytes from a strided source into rows
// destination_pitch bytes apart, item after item.
void copy_rows(unsigned char* destination, py::ssize_t destination_pitch, const unsigned char* source,
               py::ssize_t rows, py::ssize_t row_stride, py::ssize_t columns, py::ssize_t column_stride,
               py::ssize_t item_bytes, py::ssize_t item_count, py::ssize_t item_stride) {
    // For a picture an item is a pixel and its elements are the channels; for sound an item is one
    // channel's sample with a single element.
    const py::ssize_t element = item_bytes / item_count;
    // Only the steps within a row matter here: rows that are spaced out or in reverse order are
    // still copied whole, one memcpy each.
    const bool packed = item_stride == element && column_stride == item_bytes;
    for (py::ssize_t row = 0; row < rows; ++row) {
        unsigned char* to = destination + row * destination_pitch;
        const unsigned char* from = source + row * row_stride;
        if (packed) {
            std::memcpy(to, from, static_cast<std::size_t>(columns * item_bytes));
            continue;
        }
        // Strides are signed and may be negative. An r8g8b8 array reversed along its last axis has
        // an item stride of -1, so its channels are picked up one by one from the last to the
        // first.
        for (py::ssize_t column = 0; column < columns; ++column)
            for (py::ssize_t item = 0; item < item_count; ++item)
                std::memcpy(to + column * item_bytes + item * element, from + column * column_stride + item * item_stride,
                            static_cast<std::size_t>(element));
    }
}

std::string shape_text(const py::array& array) {
    std::string text = "(";
    for (py::ssize_t axis = 0; axis < array.ndim(); ++axis)
        text += (axis ? ", " : "") + std::to_string(array.shape(axis));
    // One axis is written as Python writes it, "(5,)".
    return text + (array.ndim() == 1 ? ",)" : ")");
}

std::string dtype_text(const py::array& array) { return py::str(array.dtype()).cast<std::string>(); }

// component: 1 for uint8, 2 for uint16, 4 for float32.
cv::picture_ptr make_for(int component, py::ssize_t channels, int width, int height) {
    // The one list of supported layouts. An empty pointer means the pair has none, and
    // picture_from_array relies on that to check an array before making its picture.
    if (component == 1 && channels == 1) return ts::make_picture<ts::l8>(width, height);
    if (component == 1 && channels == 3) return ts::make_picture<ts::r8g8b8>(width, height);
    if (component == 1 && channels == 4) return ts::make_picture<ts::b8g8r8a8>(width, height);
    if (component == 2 && channels == 4) return ts::make_picture<ts::r16g16b16a16>(width, height);
    if (component == 4 && channels == 3) return ts::make_picture<ts::r32g32b32f>(width, height);
    if (component == 4 && channels == 4) return ts::make_picture<ts::r32g32b32a32f>(width, height);
    return {};
}

// The sample layout an array's dtype carries: int16, int32 or float32.
bool audio_type_of(const py::array& array, cv::sample_type& type) {
    // The dtype is compared, not converted, so a float64 array matches none of the three; type is
    // then left as it was.
    if (py::isinstance<py::array_t<std::int16_t>>(array)) type = cv::sample_type::pcm16;
    else if (py::isinstance<py::array_t<std::int32_t>>(array)) type = cv::sample_type::pcm32;
    else if (py::isinstance<py::array_t<float>>(array)) type = cv::sample_type::float32;
    else return false;
    return true;
}

py::dtype audio_dtype(cv::sample_type type) {
    switch (type) {
        case cv::sample_type::pcm32: return py::dtype::of<std::int32_t>();
        case cv::sample_type::float32: return py::dtype::of<float>();
        // pcm16 leaves the switch and shares the final return with a value that matches no case.
        case cv::sample_type::pcm16: break;
    }
    return py::dtype::of<std::int16_t>();
}

}  // namespace

py::object picture_view(const cv::picture_ptr& picture) {
    if (!picture) return py::none();
    const picture_layout layout = layout_of(*picture);
    // With no memory to share, numpy makes an array of its own, and no keeper is needed.
    if (layout.empty()) return py::array(dtype_of(layout), layout.shape());
    // Given a base object, pybind11 does not copy: writing to the array changes the picture
    // itself.
    return py::array(dtype_of(layout), layout.shape(), layout.strides(), layout.base, keeper(picture));
}

py::object audio_view(const cv::audio_ptr& audio) {
    if (!audio) return py::none();
    const auto& format = *audio->format();
    cv::sample_type type = cv::sample_type::pcm16;
    if (!cv::sample_type_of(*audio, type))
        throw error("audio samples in format '" + brevane::to_string(format.sample_format) + "' have no array view");
    const py::ssize_t width = cv::sample_width(type);
    // Negative counts become 0 and so end in the empty array below.
    const std::vector<py::ssize_t> shape{std::max(audio->samples(), 0), std::max(audio->channels(), 0)};
    const std::int64_t bytes = std::int64_t{shape[0]} * shape[1] * width;
    if (bytes == 0) return py::array(audio_dtype(type), shape);
    // Checked before the view is made, since numpy trusts the shape and strides it is given.
    if (audio->data() == nullptr || bytes > audio->size()) throw error("the audio block holds fewer bytes than its samples");
    // Channels are interleaved: stereo int16 has strides of 4 and 2 bytes.
    const std::vector<py::ssize_t> strides{shape[1] * width, width};
    return py::array(audio_dtype(type), shape, strides, audio->data(), keeper(audio));
}

cv::picture_ptr picture_from_array(const py::array& array) {
    const int component = py::isinstance<py::array_t<std::uint8_t>>(array)    ? 1
                          : py::isinstance<py::array_t<std::uint16_t>>(array) ? 2
                          : py::isinstance<py::array_t<float>>(array)         ? 4
                                                                              : 0;
    const py::ssize_t channels = array.ndim() == 2 ? 1 : array.ndim() == 3 ? array.shape(2) : 0;
    // A picture of 0 x 0 is made only to ask whether the layout exists. Another dtype gives
    // component 0, and an array without 2 or 3 axes gives 0 channels; make_for has an entry for
    // neither.
    if (component == 0 || !make_for(component, channels, 0, 0))
        throw py::value_error("a picture is a uint8 array (height, width), (height, width, 1, 3 or 4), a uint16 "
                              "array (height, width, 4) or a float32 array (height, width, 3 or 4), not " +
                              dtype_text(array) + " " + shape_text(array));
    // Has to come before the casts below, which would cut a longer side down to some other size.
    if (array.shape(0) > INT_MAX || array.shape(1) > INT_MAX)
        throw py::value_error("a picture of " + shape_text(array) + " is too large");
    const int height = static_cast<int>(array.shape(0));
    const int width = static_cast<int>(array.shape(1));
    cv::picture_ptr picture = make_for(component, channels, width, height);
    const picture_layout layout = layout_of(*picture);
    if (layout.empty()) return picture;
    if (layout.base == nullptr) throw error("no memory for a picture of " + shape_text(array));
    // A two-axis array has no channel stride; the component size stands in, so that copy_rows can
    // still see such rows as packed.
    const py::ssize_t item_stride = array.ndim() == 3 ? array.strides(2) : component;
    const auto* source = static_cast<const unsigned char*>(array.data());
    copy_rows(layout.base, layout.row_stride, source, height, array.strides(0), width, array.strides(1),
              channels * component, channels, item_stride);
    // Row padding is nobody's pixels; zeros keep what a store writes the same from run to run.
    const py::ssize_t row_bytes = width * channels * component;
    for (py::ssize_t row = 0; row < height; ++row)
        std::memset(layout.base + row * layout.row_stride + row_bytes, 0,
                    static_cast<std::size_t>(layout.row_stride - row_bytes));
    return picture;
}

cv::audio_ptr audio_from_array(const py::array& array, int rate) {
    cv::sample_type type = cv::sample_type::pcm16;
    if (!audio_type_of(array, type) || array.ndim() < 1 || array.ndim() > 2)
        throw py::value_error("audio is an int16, int32 or float32 array (samples,) or (samples, channels), not " +
                              dtype_text(array) + " " + shape_text(array));
    const py::ssize_t width = cv::sample_width(type);
    const py::ssize_t samples = array.shape(0);
    const py::ssize_t channels = array.ndim() == 2 ? array.shape(1) : 1;
    if (channels < 1) throw py::value_error("audio needs at least one channel");
    if (rate < 1) throw py::value_error("the audio rate must be 1 or more, not " + std::to_string(rate));
    if (samples > INT_MAX || channels > INT_MAX || std::int64_t{samples} * channels * width > INT_MAX)
        throw py::value_error("an audio block of " + shape_text(array) + " is too large");
    // A block of no samples, then sized: the samples are copied once, straight into it.
    cv::audio_ptr audio = cv::make_block(type, rate, static_cast<int>(channels), 0);
    auto& format = *audio->format();
    format.samples = static_cast<int>(samples);
    const int bytes = format.allocate_size();
    format.reallocate(bytes);
    // A size other than the one asked for shows that the memory was not obtained; it must be
    // tested before data() is written to.
    if (format.size != bytes) throw error("no memory for audio of " + shape_text(array));
    if (bytes == 0) return audio;
    // A one-axis array is a single column, so the sample width serves as its stride.
    const py::ssize_t column_stride = array.ndim() == 2 ? array.strides(1) : width;
    // Each moment in time is a row and each channel a column, so the result is interleaved even
    // from a transposed (channels, samples) array, whose column stride is a whole channel long.
    copy_rows(audio->data(), channels * width, static_cast<const unsigned char*>(array.data()), samples, array.strides(0),
              channels, column_stride, width, 1, width);
    return audio;
}

}  // namespace python
}  // namespace corvane
}  // namespace vesk
