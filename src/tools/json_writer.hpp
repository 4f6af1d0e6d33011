#pragma once
// Writes one JSON value to a stream, indented two spaces a level, with the
// commas and escapes JSON asks for. The caller nests begin/end calls.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace vesk {
namespace corvane {
namespace tool {

class json_writer {
public:
    explicit json_writer(std::FILE* out) : out_(out) {}

    // The key of the next value inside an object.
    json_writer& key(const std::string& name);
    json_writer& begin_object();
    json_writer& end_object();
    json_writer& begin_array();
    json_writer& end_array();
    json_writer& string(const std::string& text);
    json_writer& integer(long long value);
    // The shortest decimal that reads back as the same double; null for NaN and infinities.
    json_writer& number(double value);
    json_writer& boolean(bool value);
    json_writer& null();
    // string, or null when there is none (or it is empty).
    json_writer& optional_string(const std::optional<std::string>& text);
    // Text that is a JSON number as that number, anything else as a string.
    json_writer& number_or_string(const std::string& text);
    json_writer& strings(const std::vector<std::string>& texts);
    // Ends the output with a newline.
    void finish();

private:
    void before_value();
    void close(char bracket);

    std::FILE* out_;
    // Per open object or array: whether it has a member yet.
    std::vector<bool> has_member_;
    bool after_key_ = false;
};

// JSON's string escapes of text (without the quotes): quote, backslash and
// every control character.
std::string json_escape(const std::string& text);

}  // namespace tool
}  // namespace corvane
}  // namespace vesk
