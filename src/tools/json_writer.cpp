/*
 * Streams JSON straight to the output, with nothing buffered or checked for nesting. Each value or
 * key first passes through before_value(), which decides on comma, line break and indent from a
 * stack holding one flag per open container. key() marks that its value follows on the same line,
 * and close() pops the stack. The caller must pair begin and end calls and put a key before each
 * value in an object.
 */
#include "json_writer.hpp"

#include <charconv>
#include <cmath>

namespace vesk {
namespace corvane {
namespace tool {
namespace {

// JSON's number grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool is_json_number(const std::string& text) {
    // The index moves past each part of the grammar in turn, and the text passes only if nothing
    // is left over. "007" fails because the leading 0 stands alone and "07" remains.
    std::size_t i = 0;
    const auto digits = [&]() {
        const std::size_t from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        return i - from;
    };
    if (i < text.size() && text[i] == '-') ++i;
    if (i < text.size() && text[i] == '0') {
        ++i;
    } else if (digits() == 0) {
        return false;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (digits() == 0) return false;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    return i == text.size();
}

}  // namespace

std::string json_escape(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up would compare as negative and be escaped; as
        // unsigned they pass through unchanged, which keeps UTF-8 text intact.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            escaped += '\\';
            escaped += c;
        } else if (c == '\n') {
            escaped += "\\n";
        } else if (c == '\t') {
            escaped += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", byte);
            escaped += code;
        } else {
            escaped += c;
        }
    }
    return escaped;
}

void json_writer::before_value() {
    // A value after its key continues the line; the key has already written the comma and indent
    // for the pair.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    // The outermost value has no container around it, so it gets no line break or indent.
    if (has_member_.empty()) return;
    std::fputs(has_member_.back() ? ",\n" : "\n", out_);
    has_member_.back() = true;
    // Padding an empty string to the given width writes two spaces per open container.
    std::fprintf(out_, "%*s", static_cast<int>(has_member_.size() * 2), "");
}

json_writer& json_writer::key(const std::string& name) {
    before_value();
    std::fprintf(out_, "\"%s\": ", json_escape(name).c_str());
    after_key_ = true;
    return *this;
}

json_writer& json_writer::begin_object() {
    before_value();
    std::fputc('{', out_);
    has_member_.push_back(false);
    return *this;
}

json_writer& json_writer::begin_array() {
    before_value();
    std::fputc('[', out_);
    has_member_.push_back(false);
    return *this;
}

void json_writer::close(char bracket) {
    // The flag is read before the pop, and the indent uses the depth after it, so the bracket
    // lines up with the line that opened it. An empty container closes at once, as {} or []. Some
    // container must be open here.
    const bool had_members = has_member_.back();
    has_member_.pop_back();
    if (had_members) std::fprintf(out_, "\n%*s", static_cast<int>(has_member_.size() * 2), "");
    std::fputc(bracket, out_);
}

json_writer& json_writer::end_object() {
    close('}');
    return *this;
}

json_writer& json_writer::end_array() {
    close(']');
    return *this;
}

json_writer& json_writer::string(const std::string& text) {
    before_value();
    std::fprintf(out_, "\"%s\"", json_escape(text).c_str());
    return *this;
}

json_writer& json_writer::integer(long long value) {
    before_value();
    std::fprintf(out_, "%lld", value);
    return *this;
}

json_writer& json_writer::number(double value) {
    // Must come before before_value(), because null() calls it too and a second call would write
    // another separator.
    if (!std::isfinite(value)) return null();
    before_value();
    char text[64];
    // to_chars ignores the locale, so the decimal point is always a dot. It adds no terminating
    // zero, hence the write by length.
    const auto written = std::to_chars(text, text + sizeof text, value);
    std::fwrite(text, 1, static_cast<std::size_t>(written.ptr - text), out_);
    return *this;
}

json_writer& json_writer::boolean(bool value) {
    before_value();
    std::fputs(value ? "true" : "false", out_);
    return *this;
}

json_writer& json_writer::null() {
    before_value();
    std::fputs("null", out_);
    return *this;
}

json_writer& json_writer::optional_string(const std::optional<std::string>& text) {
    return text && !text->empty() ? string(*text) : null();
}

json_writer& json_writer::number_or_string(const std::string& text) {
    // A number is copied as written, so "1.50" keeps its last zero and long digit strings lose no
    // precision.
    if (!is_json_number(text)) return string(text);
    before_value();
    std::fputs(text.c_str(), out_);
    return *this;
}

json_writer& json_writer::strings(const std::vector<std::string>& texts) {
    begin_array();
    for (const std::string& text : texts) string(text);
    return end_array();
}

void json_writer::finish() { std::fputc('\n', out_); }

}  // namespace tool
}  // namespace corvane
}  // namespace vesk
