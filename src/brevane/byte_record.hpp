#pragma once
/// @file
/// Little-endian numbers and length-prefixed texts appended to a string, and
/// read back from bytes that may be cut short or damaged: every read checks
/// what is left first and answers false past the end, never reading beyond.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace vesk {
namespace brevane {

class byte_record_writer {
public:
    explicit byte_record_writer(std::string& out) : out_(out) {}
    void u32(std::uint32_t value) { put(value, 4); }
    void u64(std::uint64_t value) { put(value, 8); }
    void text(std::string_view value) {
        u32(static_cast<std::uint32_t>(value.size()));
        out_.append(value);
    }

private:
    void put(std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out_.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    }
    std::string& out_;
};

class byte_record_reader {
public:
    byte_record_reader(const char* bytes, std::size_t size) : at_(reinterpret_cast<const unsigned char*>(bytes)), left_(size) {}
    std::size_t left() const { return left_; }
    const char* position() const { return reinterpret_cast<const char*>(at_); }

    bool u32(std::uint32_t& value) {
        std::uint64_t wide = 0;
        if (!get(wide, 4)) return false;
        value = static_cast<std::uint32_t>(wide);
        return true;
    }
    bool u64(std::uint64_t& value) { return get(value, 8); }
    /// A view of the next size bytes, which stay where they are.
    bool bytes(std::size_t size, const char*& start) {
        if (size > left_) return false;
        start = position();
        skip(size);
        return true;
    }
    bool text(std::string& value) {
        std::uint32_t size = 0;
        const char* start = nullptr;
        if (!u32(size) || !bytes(size, start)) return false;
        value.assign(start, size);
        return true;
    }

private:
    bool get(std::uint64_t& value, int size) {
        if (left_ < static_cast<std::size_t>(size)) return false;
        value = 0;
        for (int i = 0; i < size; ++i) value |= static_cast<std::uint64_t>(at_[i]) << (8 * i);
        skip(static_cast<std::size_t>(size));
        return true;
    }
    void skip(std::size_t size) {
        at_ += size;
        left_ -= size;
    }
    const unsigned char* at_;
    std::size_t left_;
};

}  // namespace brevane
}  // namespace vesk
