/*
 * Writes a picture as a scanline OpenEXR file. The picture is first brought to float RGB or
 * premultiplied float RGBA, and its channel count then decides both the channels the header
 * declares and the slices handed over, so those two must agree. OpenEXR's output passes through a
 * buffered stream onto a descriptor. The end has a fixed order: destroy the output file, flush the
 * stream, then ask for its kept error.
 */
#include "exr_writer.hpp"

#include "exr_limits.hpp"

#include "brevane/refusal.hpp"
#include "brevane/string.hpp"
#include "tessane/convert.hpp"
#include "tessane/make_picture.hpp"
#include "tessane/picture_file.hpp"
#include "tessane/pixel_rows.hpp"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfOutputFile.h>
#include <half.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <vector>

namespace vesk {
namespace tessane {
namespace plugins {
namespace EXR {
namespace {

// An OpenEXR output stream over a descriptor, buffered. OpenEXR writes the
// offset table from the output file's destructor, where it swallows errors,
// so the first error is also kept here to be asked for afterwards.
class descriptor_stream : public Imf::OStream {
public:
    descriptor_stream(int descriptor, const std::string& name) : Imf::OStream(name.c_str()), descriptor_(descriptor) {}

    // A chunk that would overfill the buffer first pushes out what is held, so bytes keep their
    // order: with 200 KiB held, 100 KiB more flushes the 200 and keeps the 100. A chunk larger
    // than the whole buffer then goes straight to the descriptor.
    void write(const char c[], int n) override {
        if (buffer_.size() + static_cast<std::size_t>(n) > capacity) flush();
        if (static_cast<std::size_t>(n) > capacity) return put(c, static_cast<std::size_t>(n));
        buffer_.insert(buffer_.end(), c, c + n);
    }

    // position_ counts only bytes the descriptor has taken, so the buffered ones are added;
    // OpenEXR fills its offset table from this value.
    std::uint64_t tellp() override { return position_ + buffer_.size(); }

    // Held bytes belong at the old offset and must go out before the descriptor moves.
    void seekp(std::uint64_t position) override {
        flush();
        if (::lseek(descriptor_, static_cast<off_t>(position), SEEK_SET) < 0) fail(errno);
        position_ = position;
    }

    void flush() {
        // Emptied before writing, so that if put throws, a later flush does not send the same
        // bytes again.
        const std::vector<char> pending = std::move(buffer_);
        buffer_.clear();
        put(pending.data(), pending.size());
    }

    int error() const { return error_; }

private:
    static constexpr std::size_t capacity = 256 * 1024;

    // A write may take only part of the bytes, so the loop goes on from where it stopped. An
    // interrupted call is retried; a return of 0 counts as EIO, which keeps the loop from
    // spinning.
    void put(const char* bytes, std::size_t count) {
        while (count > 0) {
            const ssize_t written = ::write(descriptor_, bytes, count);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return fail(written < 0 ? errno : EIO);
            bytes += written;
            count -= static_cast<std::size_t>(written);
            position_ += static_cast<std::uint64_t>(written);
        }
    }

    void fail(int error) {
        if (error_ == 0) error_ = error;
        throw std::runtime_error(std::strerror(error));
    }

    int descriptor_;
    std::vector<char> buffer_;
    // Starts at 0, so the descriptor must be handed over at the start of the file.
    std::uint64_t position_ = 0;
    int error_ = 0;
};

Imf::Compression openexr_compression(compression method) {
    switch (method) {
    case compression::none: return Imf::NO_COMPRESSION;
    case compression::piz: return Imf::PIZ_COMPRESSION;
    default: return Imf::ZIP_COMPRESSION;
    }
}

// Rows given to OpenEXR at a time when floats become halves: a whole number
// of the 16- and 32-row blocks ZIP and PIZ compress.
constexpr int band_rows = 64;

// p is r32g32b32f (channels 3) or r32g32b32a32f (4, premultiplied).
void write_pixels(Imf::OutputFile& output, const ts::picture& p, sample_type type) {
    const std::size_t width = static_cast<std::size_t>(p.width());
    const std::size_t channels = static_cast<std::size_t>(p.format->channels);
    const std::size_t float_pitch = static_cast<std::size_t>(p.pitch()) * sizeof(float);
    const char* rows = reinterpret_cast<const char*>(p.data());
    const char* names[4] = {"R", "G", "B", "A"};
    if (type == sample_type::single) {
        // Floats go out straight from the picture without a copy. Slice takes a non-const pointer
        // although OpenEXR only reads through it when writing, hence the cast.
        Imf::FrameBuffer frame;
        for (std::size_t c = 0; c < channels; ++c)
            frame.insert(names[c], Imf::Slice(Imf::FLOAT, const_cast<char*>(rows + c * sizeof(float)),
                                              channels * sizeof(float), float_pitch));
        output.setFrameBuffer(frame);
        output.writePixels(p.height());
        return;
    }
    std::vector<half> band(width * channels * band_rows);
    const std::size_t half_pitch = width * channels * sizeof(half);
    for (int y = 0; y < p.height(); y += band_rows) {
        const int count = std::min(band_rows, p.height() - y);
        for (int r = 0; r < count; ++r) {
            const float* in = reinterpret_cast<const float*>(rows + static_cast<std::size_t>(y + r) * float_pitch);
            half* out = band.data() + static_cast<std::size_t>(r) * width * channels;
            for (std::size_t i = 0; i < width * channels; ++i) out[i] = half(in[i]);
        }
        // Row y of the picture is row 0 of the band: the base is formed as an integer.
        const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(band.data()) - static_cast<std::uintptr_t>(y) * half_pitch;
        // The slices are rebuilt for each band, since OpenEXR finds a row by its number in the
        // whole picture while the band's memory is reused. At y = 64 the base lies 64 rows before
        // the band, so row 64 lands on its first row.
        Imf::FrameBuffer frame;
        for (std::size_t c = 0; c < channels; ++c)
            frame.insert(names[c], Imf::Slice(Imf::HALF, reinterpret_cast<char*>(base + c * sizeof(half)),
                                              channels * sizeof(half), half_pitch));
        output.setFrameBuffer(frame);
        // writePixels continues after the last row written, so bands have to go in order from the
        // top.
        output.writePixels(count);
    }
}

}  // namespace

// An empty string picks the default. The type is stored before the method is looked at, so a false
// return can leave options partly changed.
bool parse_exr_options(const std::string& type, const std::string& method, exr_options& options) {
    if (type == "half") options.type = sample_type::half;
    else if (type == "float" || type.empty()) options.type = sample_type::single;
    else return brevane::refuse("type must be half or float, not '" + type + "'");
    if (method == "zip" || method.empty()) options.method = compression::zip;
    else if (method == "piz") options.method = compression::piz;
    else if (method == "none") options.method = compression::none;
    else return brevane::refuse("compression must be zip, piz or none, not '" + method + "'");
    return true;
}

// A picture with alpha of more than 8 bits as premultiplied RGBA floats, as
// OpenEXR keeps them (straight ones multiplied in a copy); any other as RGB floats.
ts::picture_ptr colours_to_write(const ts::picture_ptr& source) {
    using rgba_float = ts::r32g32b32a32f<unsigned char, ts::default_storage<unsigned char>>;
    const std::wstring format = source && source->format ? source->format->pixel_format : L"";
    if (format != L"r16g16b16a16" && format != L"r32g32b32a32f") return ts::picture_to_write(source, L"r32g32b32f");
    const ts::picture_ptr floats = ts::picture_to_write(source, L"r32g32b32a32f");
    if (!floats) return {};
    if (static_cast<const rgba_float&>(*floats->format).premultiplied) return floats;
    ts::picture_ptr multiplied = floats;
    // The same pointer back means no conversion took place, so the caller's picture is copied
    // before it is multiplied; a converted picture is separate and is changed in place.
    if (floats == source) {
        multiplied = ts::make_picture<ts::r32g32b32a32f>(source->width(), source->height());
        if (!ts::rows_inside_buffer(*multiplied)) return brevane::refused(ts::pool_refusal(multiplied->size()));
        // Copied row by row because the two pitches may differ; a pixel takes 16 bytes.
        for (int y = 0; y < source->height(); ++y)
            std::memcpy(multiplied->data() + static_cast<std::size_t>(y) * multiplied->pitch() * 4,
                        source->data() + static_cast<std::size_t>(y) * source->pitch() * 4,
                        static_cast<std::size_t>(source->width()) * 16);
    }
    // Only the colours are scaled: (0.8, 0.4, 0.2, 0.5) becomes (0.4, 0.2, 0.1, 0.5).
    for (int y = 0; y < multiplied->height(); ++y) {
        float* row = reinterpret_cast<float*>(multiplied->data()) + static_cast<std::ptrdiff_t>(y) * multiplied->pitch();
        for (int x = 0; x < multiplied->width(); ++x, row += 4)
            for (int c = 0; c < 3; ++c) row[c] *= row[3];
    }
    return multiplied;
}

bool write_exr(const std::string& file, const ts::picture_ptr& source, const exr_options& options) {
    const ts::picture_ptr converted = colours_to_write(source);
    if (!converted) return false;
    const ts::picture& p = *converted;
    limit_openexr_sizes();
    return ts::write_picture_file(file, [&](int descriptor) {
        descriptor_stream stream(descriptor, file);
        try {
            {
                Imf::Header header(p.width(), p.height());
                header.compression() = openexr_compression(options.method);
                const Imf::PixelType type = options.type == sample_type::half ? Imf::HALF : Imf::FLOAT;
                for (const char* name : {"R", "G", "B", "A"})
                    if (name[0] != 'A' || p.format->channels == 4) header.channels().insert(name, Imf::Channel(type));
                // Declared before the output file, so it is destroyed after it.
                const openexr_pool_share pool;
                Imf::OutputFile output(stream, header, pool.threads());
                write_pixels(output, p, options.type);
            }  // the output file writes its offset table here
            // The stream's destructor writes nothing, so bytes still held would be lost without
            // this.
            stream.flush();
        } catch (const std::exception& error) {
            const int failed = stream.error();
            return brevane::refuse(failed != 0 ? std::string(std::strerror(failed)) : "OpenEXR: " + std::string(error.what()));
        }
        // A failure inside the output file's destructor does not reach the handler, and the flush
        // after it can still succeed, so the kept error is asked for last.
        if (stream.error() != 0) return brevane::refuse(std::strerror(stream.error()));
        return true;
    });
}

}  // namespace EXR
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
