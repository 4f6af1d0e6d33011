#pragma once
/// @file
/// How the framework reads a URI: the one place that says where a scheme ends,
/// where a query starts and which file a URI names. Manifest matching, the
/// plug-ins that read a query and the tool all go through it.
///
///   n.wav?fps=50#intro        plain path: path "n.wav", query fps=50, fragment "intro"
///   file:///music/n%20b.wav   file URI: path "/music/n b.wav" (percent-decoded)
///   template:                 scheme "template", empty path
///   http://host/a.mp4?x=1     scheme "http", path "//host/a.mp4", query x=1
///
/// A scheme is a letter followed by at least one more letter, digit, '+', '-'
/// or '.', then ':' ("c:" is a path; a file named like a scheme, "ab:c.wav",
/// is written "./ab:c.wav"). The query starts at the first '?' and the
/// fragment at the first '#' after the path. A fragment never takes part in
/// matching and plug-ins may ignore it.
///
/// File names that contain '?' or '#': a plain path is first taken whole when a
/// file of exactly that name exists ("./q?fps=5.wav" opens that file when it
/// exists; only then is the file system asked, and only for text holding '?' or
/// '#'). A name that must never be split, one still to be written for example,
/// is given as a file URI with the characters percent-encoded:
/// "file:///tmp/q%3Ffps=5.wav", "file:take%232.wav".
/// Plain paths are never percent-decoded: "100%.wav" is that file.
///
/// A file URI with a host other than "localhost" ("file://server/x.wav") names
/// another machine's file: it has no path here and says so in problem, and
/// the framework refuses it before any module sees it.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesk {
namespace brevane {

struct uri {
    std::string text;    // as given
    std::string scheme;  // lower case, without the ':'; empty for a plain path, "file" for a file URI
    std::string path;    // the file for plain paths and file URIs; what follows "scheme:" otherwise
    std::vector<std::pair<std::string, std::string>> query;  // in order, percent-decoded; "flag" has ""
    std::string fragment;                                     // without the '#', percent-decoded
    std::string extension;  // last ".ext" of the path's last component, ASCII lower case; may be empty
    std::string problem;    // why the URI names nothing that can be opened here; empty when it is fine

    /// A plain path or a file URI: path names a file on this machine.
    bool names_file() const { return scheme.empty() || scheme == "file"; }
    /// The value of the last query parameter called name, if any.
    std::optional<std::string> parameter(const std::string& name) const;
    /// True when the path, ASCII lower-cased, ends with the pattern (".hdr", ".tar.gz").
    bool path_ends_with(const std::string& lower_case_suffix) const;
};

uri parse_uri(const std::string& text);

/// The file URI of a local path with a query, each part percent-encoded so
/// that parse_uri gives back exactly that path and those parameters:
/// "/a/q?x.png" with quality=90 is "file:///a/q%3Fx.png?quality=90".
std::string file_uri(const std::string& path, const std::vector<std::pair<std::string, std::string>>& query = {});

/// A query value as a count: decimal digits only, 0 .. INT_MAX; nothing otherwise.
std::optional<int> parse_count(const std::string& text);

}  // namespace brevane
}  // namespace vesk
