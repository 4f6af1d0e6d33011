// corvane image PATH [--out FILE|-] [--ppm FILE|-] [--threads N]: a picture
// through the image library; its size, format and checksum, and optionally the
// picture (the first slice of a volume) written through the image writers.
#include "command_line.hpp"
#include "commands.hpp"
#include "field_list.hpp"
#include "report.hpp"
#include "brevane/refusal.hpp"
#include "brevane/string.hpp"
#include "tessane/pixel_rows.hpp"
#include "tessane/tessane.hpp"
#include "tessane/threads.hpp"
#include "corvane/transform/picture_plan.hpp"
#include "brevane/refusal.hpp"

#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

namespace vesk {
namespace corvane {
namespace tool {
namespace {

namespace ts = vesk::tessane::ts;
namespace cv = vesk::corvane::cv;

constexpr int max_tool_threads = 1024;

// XXH3-64 (seed 0) of the pixel bytes of every row of every slice, as if the
// rows were one buffer: the padding after a row holds whatever the pool's
// memory held, so it stays out of the sum. `xxhsum -H3` of the rows gives the
// same value.
std::uint64_t pixel_checksum(const ts::picture& picture) {
    const std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(XXH3_createState(), &XXH3_freeState);
    if (!state || XXH3_64bits_reset(state.get()) == XXH_ERROR) return 0;
    if (!picture.planes.empty() && picture.data() != nullptr) {
        const ts::plane& first = picture.planes.front();
        const auto component = static_cast<std::size_t>(ts::component_bytes(picture.format->pixel_format));
        const std::size_t pitch = static_cast<std::size_t>(first.pitch) * component;
        const std::size_t row_bytes = static_cast<std::size_t>(first.linesize) * component;
        const std::size_t rows =
            static_cast<std::size_t>(first.height) * static_cast<std::size_t>(picture.format->depth);
        // Rows are bounded by the buffer, counted from its start, not from the plane.
        const std::size_t offset = static_cast<std::size_t>(picture.data() - picture.format->data);
        const std::size_t size = static_cast<std::size_t>(picture.size());
        if (pitch == row_bytes && offset + rows * pitch <= size) {
            XXH3_64bits_update(state.get(), picture.data(), rows * row_bytes);
        } else {
            for (std::size_t row = 0; row < rows && offset + row * pitch + row_bytes <= size; ++row)
                XXH3_64bits_update(state.get(), picture.data() + row * pitch, row_bytes);
        }
    }
    return XXH3_64bits_digest(state.get());
}

void print_properties(std::FILE* out, const ts::picture& picture) {
    char checksum[32];
    std::snprintf(checksum, sizeof checksum, "xxh3:%016llx",
                  static_cast<unsigned long long>(pixel_checksum(picture)));
    print_field(out, "width", std::to_string(picture.width()));
    print_field(out, "height", std::to_string(picture.height()));
    print_field(out, "depth", std::to_string(picture.format->depth));
    print_field(out, "format", vesk::brevane::to_string(picture.format->pixel_format));
    print_field(out, "pitch", std::to_string(picture.pitch()));
    print_field(out, "bytes", std::to_string(picture.size()));
    print_field(out, "checksum", checksum);
}

// The P6 image of the picture on standard output.
exit_status write_ppm_to_standard_output(const std::string& path, const ts::picture_ptr& picture) {
    errno = 0;
    if (!ts::write_pnm(stdout, picture, ts::pnm_type::pixmap) || std::fflush(stdout) != 0)
        return fail(errno != 0 ? standard_output_error(errno) : "'" + path + "': " + vesk::brevane::last_refusal());
    return exit_ok;
}

// --out: the writer the file's name picks; --ppm: P6 whatever the name.
exit_status write_picture(const std::string& path, const ts::picture_ptr& picture, const std::string& target,
                          bool as_ppm) {
    if (target == "-") return write_ppm_to_standard_output(path, picture);
    if (as_ppm) {
        const bool written = ts::write_picture_stream(
            target, [&](std::FILE* out) { return ts::write_pnm(out, picture, ts::pnm_type::pixmap); });
        return written ? exit_ok : fail(vesk::brevane::last_refusal());
    }
    return ts::store(target, picture) ? exit_ok : fail(ts::last_error());
}

}  // namespace

exit_status image_command(const words& arguments) {
    std::string error;
    const auto parsed =
        parse_arguments(arguments, {{"out", true}, {"ppm", true}, {"threads", true}, {"size", true}}, error);
    if (!parsed) return usage_error(error);
    int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    if (const auto given = parsed->option("threads")) {
        const auto count = parse_count(*given);
        if (!count || *count < 1 || *count > max_tool_threads)
            return usage_error("--threads takes a count from 1 to " + std::to_string(max_tool_threads));
        threads = *count;
    }
    // The tool opts in for its user, as other image tools do; the library's
    // own default stays one thread.
    ts::set_threads(threads);
    if (parsed->positional.size() != 1) return usage_error("image needs one PATH");
    const auto out = parsed->option("out");
    const auto ppm = parsed->option("ppm");
    if (out && ppm) return usage_error("give --out or --ppm, not both");
    cv::transform_options resizing;
    if (const auto size = parsed->option("size")) {
        vesk::brevane::clear_refusal();
        if (!cv::parse_size(*size, resizing.width, resizing.height) || !cv::check_options(resizing))
            return usage_error("--size: " + vesk::brevane::last_refusal());
    }
    const std::string& path = parsed->positional[0];
    ts::picture_ptr picture = ts::load(path);
    if (!picture) return fail(ts::last_error());
    if (!picture->format) return fail("'" + path + "': the plug-in gave a picture without a surface");
    if (resizing.changes_pictures()) {
        // As a copy scales: bicubic, a side left out kept in proportion (even).
        cv::picture_plan plan;
        if (!cv::picture_plan::make(resizing, picture->width(), picture->height(), 1, 1, plan) ||
            !(picture = cv::shape_picture(picture, plan)))
            return fail("cannot resize '" + path + "': " + vesk::brevane::last_refusal());
    }
    const auto target = out ? out : ppm;
    // Standard output carries the PPM bytes alone when they go there.
    print_properties(target == std::string("-") ? stderr : stdout, *picture);
    return target ? write_picture(path, picture, *target, !out) : exit_ok;
}

}  // namespace tool
}  // namespace corvane
}  // namespace vesk
