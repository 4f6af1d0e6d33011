#include "help_text.hpp"

#include <cstdio>

#ifndef CORVANE_VERSION
#error "CORVANE_VERSION comes from the build"
#endif

namespace vesk {
namespace corvane {
namespace tool {

void print_help() {
    std::fputs(
        "usage: corvane COMMAND [ARGUMENTS]\n"
        "\n"
        "commands:\n"
        "  plugins                   every plug-in module found: type, roles, what it\n"
        "                            accepts, whether it loads (and why not), its library\n"
        "  info URI                  the properties of the media input URI\n"
        "  copy INPUT OUTPUT [--start FRAME] [--frames N]\n"
        "                            push the frames of INPUT, from FRAME on (0) and N of\n"
        "                            them (all), into the store OUTPUT; a progress bar on\n"
        "                            standard error when it is a terminal\n"
        "  image PATH [--out FILE|-] load a picture and print its size, format and\n"
        "                            checksum; with --out also write it (the first slice\n"
        "                            of a volume) in the format FILE's extension names,\n"
        "                            or as P6 to standard output (-). Formats convert as\n"
        "                            the image library does: floats to 8 bits clamped to\n"
        "                            0..1 (no tone mapping), alpha dropped where the\n"
        "                            format has none. --ppm FILE writes P6 whatever the name\n"
        "  --help                    this text\n"
        "  --version                 the version\n"
        "\n"
        "examples:\n"
        "  corvane copy template: template: > clip.ppm   the synthetic clip as PPM images\n"
        "  corvane image photo.jpg --out photo.png\n"
        "\n"
        "exit status: 0 done; 1 failed (no plug-in serves a URI, a file does not load,\n"
        "a store refuses a frame, output cannot be written); 2 wrong command line.\n",
        stdout);
}

void print_version() { std::printf("corvane %s\n", CORVANE_VERSION); }

}  // namespace tool
}  // namespace corvane
}  // namespace vesk
