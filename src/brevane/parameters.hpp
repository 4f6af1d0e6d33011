#pragma once
/// @file
/// The query parameters a module takes, declared once in its manifest, one
/// line for each parameter of each role:
///
///   input.fps        = int 1..48000 25 : frames per second
///   output.quality   = int 0..100 - : encoder quality, where the format has one
///   output.type      = choice half|float float : sample type of R, G and B
///   input.fps        = rate 1..1000 25 : frames per second, N or N/D
///   output.vcodec    = text - : the video encoder, as ffmpeg -encoders names it
///   output.*         = text - : any other parameter goes to the video encoder
///
/// TYPE SPEC DEFAULT : HELP, where TYPE is int (a whole number from LOW to
/// HIGH), rate (N or N/D, N from LOW to HIGH, D from 1 to HIGH), choice (one
/// of the words between '|'), text (anything) or flag (no value); DEFAULT is
/// "-" when there is none. A name "*" lets every parameter the role does not
/// list through, unchecked, to the module.
///
/// The framework checks every URI against the table of the module it is
/// about to hand it to, before the module sees it: an unknown parameter, one
/// given twice, one without a name or a value of the wrong kind is refused
/// with the parameters the module takes.
#include "brevane/uri.hpp"

#include <optional>
#include <string>
#include <vector>

namespace vesk {
namespace brevane {

struct parameter_spec {
    std::string role;  // "input" or "output"
    std::string name;  // lower case; "*" for every other
    std::string type;  // int, rate, choice, text, flag
    long long low = 0, high = 0;       // int, rate
    std::vector<std::string> choices;  // choice
    std::string fallback;              // the default as text; empty when there is none
    std::string help;

    /// "int 1..48000", "choice half|float", "text": what the value may be.
    std::string kind() const;
};

/// One manifest line whose key is "input.NAME" or "output.NAME"; nothing,
/// with error set, when it is malformed.
std::optional<parameter_spec> parse_parameter(const std::string& key, const std::string& value, std::string& error);

/// Whether a manifest key names a parameter ("input.fps").
bool is_parameter_key(const std::string& key);

/// A whole number of the text from low to high: decimal digits with an
/// optional '-', nothing else, no overflow. Nothing otherwise.
std::optional<long long> parse_integer(const std::string& text, long long low, long long high);

struct rate {
    long long numerator = 0, denominator = 1;
};
/// "N" or "N/D", N from low to high and D from 1 to high.
std::optional<rate> parse_rate(const std::string& text, long long low, long long high);

/// True when the URI's query suits the role's parameters in the table;
/// false, with the reason recorded (set_refusal), when it does not:
///   unknown parameter 'fsp' (did you mean 'fps'?); it takes fps
///   parameter 'fps' is given twice
///   fps=25abc is not a whole number from 1 to 48000
bool check_parameters(const std::vector<parameter_spec>& table, const std::string& role, const uri& target);

/// The value of a parameter the framework checked, or its default; nothing
/// when the URI gives none and there is no default.
std::optional<std::string> parameter_or_default(const std::vector<parameter_spec>& table, const std::string& role,
                                                const uri& target, const std::string& name);

}  // namespace brevane
}  // namespace vesk
