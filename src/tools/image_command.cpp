// corvane image PATH [--out FILE|-] [--ppm FILE|-]: a picture through the image
// library; its size, format and checksum, and optionally the picture (the
// first slice of a volume) written through the image writers.
#include "command_line.hpp"
#include "commands.hpp"
#include "field_list.hpp"
#include "report.hpp"
#include "brevane/refusal.hpp"
#include "brevane/string.hpp"
#include "tessane/pixel_rows.hpp"
#include "tessane/tessane.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace vesk {
namespace corvane {
namespace tool {
namespace {

namespace ts = vesk::tessane::ts;

std::uint32_t fnv1a(std::uint32_t hash, const unsigned char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 16777619u;
    return hash;
}

// Over the pixel bytes of every row of every slice: the padding after a row
// holds whatever the pool's memory held, so it stays out of the sum.
std::uint32_t pixel_checksum(const ts::picture& picture) {
    std::uint32_t hash = 2166136261u;
    if (picture.planes.empty() || picture.data() == nullptr) return hash;
    const ts::plane& first = picture.planes.front();
    const auto component = static_cast<std::size_t>(ts::component_bytes(picture.format->pixel_format));
    const std::size_t pitch = static_cast<std::size_t>(first.pitch) * component;
    const std::size_t row_bytes = static_cast<std::size_t>(first.linesize) * component;
    const std::size_t rows = static_cast<std::size_t>(first.height) * static_cast<std::size_t>(picture.format->depth);
    // Rows are bounded by the buffer, counted from its start, not from the plane.
    const std::size_t offset = static_cast<std::size_t>(picture.data() - picture.format->data);
    const std::size_t size = static_cast<std::size_t>(picture.size());
    for (std::size_t row = 0; row < rows && offset + row * pitch + row_bytes <= size; ++row)
        hash = fnv1a(hash, picture.data() + row * pitch, row_bytes);
    return hash;
}

void print_properties(std::FILE* out, const ts::picture& picture) {
    char checksum[16];
    std::snprintf(checksum, sizeof checksum, "%08x", pixel_checksum(picture));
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
    const auto parsed = parse_arguments(arguments, {{"out", true}, {"ppm", true}}, error);
    if (!parsed) return usage_error(error);
    if (parsed->positional.size() != 1) return usage_error("image needs one PATH");
    const auto out = parsed->option("out");
    const auto ppm = parsed->option("ppm");
    if (out && ppm) return usage_error("give --out or --ppm, not both");
    const std::string& path = parsed->positional[0];
    const ts::picture_ptr picture = ts::load(path);
    if (!picture) return fail(ts::last_error());
    if (!picture->format) return fail("'" + path + "': the plug-in gave a picture without a surface");
    const auto target = out ? out : ppm;
    // Standard output carries the PPM bytes alone when they go there.
    print_properties(target == std::string("-") ? stderr : stdout, *picture);
    return target ? write_picture(path, picture, *target, !out) : exit_ok;
}

}  // namespace tool
}  // namespace corvane
}  // namespace vesk
