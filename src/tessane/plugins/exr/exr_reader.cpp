#include "exr_reader.hpp"

#include "exr_limits.hpp"

#include "brevane/refusal.hpp"
#include "brevane/regular_file.hpp"
#include "brevane/stop_request.hpp"
#include "tessane/make_picture.hpp"
#include "tessane/picture_limit.hpp"
#include "tessane/picture_size.hpp"
#include "tessane/stored_format.hpp"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfPartType.h>
#include <openexr.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>

namespace vesk {
namespace tessane {
namespace plugins {
namespace EXR {
namespace {

void destroy_picture(ts::picture* picture) { delete picture; }

using brevane::refused;

std::string channel_names(const Imf::ChannelList& channels) {
    std::string names;
    for (auto it = channels.begin(); it != channels.end(); ++it) names += (names.empty() ? "" : ", ") + std::string(it.name());
    return names.empty() ? "none" : names;
}

// The reason OpenEXR's core library gave last on this thread; it would print
// it otherwise.
thread_local std::string core_reason;

void keep_core_reason(exr_const_context_t, exr_result_t, const char* message) {
    core_reason = message != nullptr ? message : "";
}

// The header read first by OpenEXR's core library, which checks every
// attribute against the file before it allocates for it, and the data
// window against the picture limit: the C++ library allocates scanline
// buffers as wide as the data window, and strings as long as the header
// says, as soon as the file is opened.
bool header_allowed(const std::string& file) {
    exr_context_initializer_t settings = EXR_DEFAULT_CONTEXT_INITIALIZER;
    settings.error_handler_fn = &keep_core_reason;
    // An attribute that does not fit the file fails the file, not just itself.
    settings.flags |= EXR_CONTEXT_FLAG_STRICT_HEADER;
    const int side = openexr_max_side();
    settings.max_image_width = settings.max_image_height = side;
    settings.max_tile_width = settings.max_tile_height = side;
    exr_context_t context = nullptr;
    core_reason.clear();
    const exr_result_t opened = exr_start_read(&context, file.c_str(), &settings);
    if (opened != EXR_ERR_SUCCESS || !core_reason.empty()) {
        const std::string reason = core_reason.empty() ? exr_get_default_error_message(opened) : core_reason;
        exr_finish(&context);
        return brevane::refuse("OpenEXR: " + reason);
    }
    exr_attr_box2i_t window{};
    const exr_result_t got = exr_get_data_window(context, 0, &window);
    exr_finish(&context);
    if (got != EXR_ERR_SUCCESS) return brevane::refuse(std::string("OpenEXR: ") + exr_get_default_error_message(got));
    const std::int64_t width = std::int64_t{window.max.x} - window.min.x + 1;
    const std::int64_t height = std::int64_t{window.max.y} - window.min.y + 1;
    const std::int64_t needed = ts::checked_level_bytes(3, width, height, 1, sizeof(float));
    if (width <= 0 || height <= 0 || needed < 0)
        return brevane::refuse(ts::level_size_refusal(3 * sizeof(float), width, height));
    return ts::picture_bytes_allowed(needed, width, height);
}

// "rgba half", "rgb float", "y half": the channels read (and A where the
// file has it) and the sample type of the first colour channel.
std::string stored_name(const Imf::ChannelList& channels, bool colour) {
    const Imf::Channel* first = channels.findChannel(colour ? "R" : "Y");
    const char* type = !first ? "" : first->type == Imf::HALF ? " half" : first->type == Imf::FLOAT ? " float" : " uint";
    return std::string(colour ? "rgb" : "y") + (channels.findChannel("A") ? "a" : "") + type;
}

}  // namespace

ts::picture_ptr read_exr(const std::string& file, bool alpha_wanted, bool straight) {
    if (!brevane::regular_or_missing(file) || !header_allowed(file)) return {};
    try {
        limit_openexr_sizes();
        const openexr_pool_share pool;
        Imf::InputFile input(file.c_str(), pool.threads());
        const Imf::Header& header = input.header();
        if (header.hasType() && Imf::isDeepData(header.type()))
            return refused("deep OpenEXR files hold no flat picture");
        const Imf::ChannelList& channels = header.channels();
        const bool colour = channels.findChannel("R") && channels.findChannel("G") && channels.findChannel("B");
        const bool luminance = !colour && channels.findChannel("Y");
        if (!colour && !luminance)
            return refused("no R, G, B or Y channel (the file has " + channel_names(channels) + ")");
        for (const char* name : {"R", "G", "B", "Y"}) {
            const Imf::Channel* channel = channels.findChannel(name);
            if (channel && (channel->xSampling != 1 || channel->ySampling != 1))
                return refused(std::string("channel ") + name + " is subsampled");
        }
        const Imf::Channel* alpha_channel = alpha_wanted ? channels.findChannel("A") : nullptr;
        if (alpha_channel && (alpha_channel->xSampling != 1 || alpha_channel->ySampling != 1))
            return refused("channel A is subsampled");
        const int components = alpha_channel ? 4 : 3;
        const Imath::Box2i window = header.dataWindow();
        const std::int64_t width = std::int64_t{window.max.x} - window.min.x + 1;
        const std::int64_t height = std::int64_t{window.max.y} - window.min.y + 1;
        const std::int64_t needed = ts::checked_level_bytes(components, width, height, 1, sizeof(float));
        if (width <= 0 || height <= 0 || needed < 0)
            return refused(ts::level_size_refusal(components * sizeof(float), width, height));
        if (!ts::picture_bytes_allowed(needed, width, height)) return {};
        // A tiled file is read a row of tiles at a time into a buffer OpenEXR
        // makes: as wide as the picture and as high as a tile, which the file
        // may declare far higher than the picture itself.
        if (header.hasTileDescription()) {
            const std::int64_t tile_height = header.tileDescription().ySize;
            const std::int64_t row_of_tiles = ts::checked_level_bytes(components, width, tile_height, 1, sizeof(float));
            if (tile_height <= 0 || row_of_tiles < 0)
                return refused("tiles " + std::to_string(tile_height) + " high: " +
                               ts::level_size_refusal(3 * sizeof(float), width, tile_height));
            if (!ts::picture_bytes_allowed(row_of_tiles, width, tile_height))
                return refused("tiles " + std::to_string(tile_height) + " high: " + brevane::last_refusal());
        }
        ts::picture_ptr picture =
            alpha_channel ? ts::make_picture<ts::r32g32b32a32f>(static_cast<int>(width), static_cast<int>(height), 1, &destroy_picture)
                          : ts::make_picture<ts::r32g32b32f>(static_cast<int>(width), static_cast<int>(height), 1, &destroy_picture);
        if (picture->size() < needed) return refused(ts::pool_refusal(needed));

        // OpenEXR addresses pixel (x, y) of the data window at base + x * xStride
        // + y * yStride; the base is the address of pixel (0, 0), which may lie
        // outside the picture, so it is formed as an integer.
        const std::size_t x_stride = static_cast<std::size_t>(components) * sizeof(float);
        const std::size_t y_stride = static_cast<std::size_t>(picture->pitch()) * sizeof(float);
        const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(picture->data());
        const std::uintptr_t base = first - static_cast<std::uintptr_t>(std::int64_t{window.min.x} * x_stride) -
                                    static_cast<std::uintptr_t>(std::int64_t{window.min.y} * y_stride);
        Imf::FrameBuffer frame;
        const char* names[3] = {"R", "G", "B"};
        for (int c = 0; c < (colour ? 3 : 1); ++c)
            frame.insert(colour ? names[c] : "Y",
                         Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(base + c * sizeof(float)), x_stride, y_stride));
        if (alpha_channel)
            frame.insert("A", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(base + 3 * sizeof(float)), x_stride, y_stride));
        input.setFrameBuffer(frame);
        // In bands, so a caller's request to stop is heard between them;
        // 128 rows hold whole line buffers of every compression.
        for (std::int64_t y = window.min.y; y <= window.max.y; y += 128) {
            if (brevane::stop_requested()) return refused(brevane::stopped_reason);
            input.readPixels(static_cast<int>(y), static_cast<int>(std::min<std::int64_t>(window.max.y, y + 127)));
        }
        ts::set_stored_format(stored_name(channels, colour));
        for (int y = 0; (luminance || (alpha_channel && straight)) && y < height; ++y) {
            float* row = reinterpret_cast<float*>(picture->data()) + static_cast<std::ptrdiff_t>(y) * picture->pitch();
            for (int x = 0; x < width; ++x, row += components) {
                if (luminance) row[1] = row[2] = row[0];
                if (alpha_channel && straight)
                    for (int c = 0; c < 3; ++c) row[c] = row[3] > 0.0f ? row[c] / row[3] : 0.0f;
            }
        }
        if (alpha_channel)
            static_cast<ts::r32g32b32a32f<unsigned char, ts::default_storage<unsigned char>>&>(*picture->format).premultiplied = !straight;
        return picture;
    } catch (const std::exception& error) {
        return refused(std::string("OpenEXR: ") + error.what());
    } catch (...) {
        return refused("OpenEXR failed without a reason");
    }
}

}  // namespace EXR
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
