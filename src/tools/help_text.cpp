/*
 * Prints the tool's help from one constant table of commands and two fixed texts on URIs and exit
 * status. The usage list, the help of one command, the whole help and the list of names walk the
 * same table, so a new row shows up in all four, in table order. The table only describes: which
 * function runs a command is settled by the map in corvane.cpp, and a command needs an entry in
 * both, except help, which run() handles itself. The whole help and a single command's help go to
 * standard output, while the short usage goes to the stream its caller names.
 */
#include "help_text.hpp"

#include <cctype>

#ifndef CORVANE_VERSION
#error "CORVANE_VERSION comes from the build"
#endif

namespace vesk {
namespace corvane {
namespace tool {
namespace {

// One row of the table below. Rows are filled by position and all five fields are plain strings,
// so the compiler does not notice two fields that have changed places. The pointers refer to
// string literals, which live as long as the program.
struct command_help {
    // What the user must type, compared letter for letter by find().
    const char* name;
    // Printed straight after "usage: corvane ", so it starts with the command's own name.
    const char* synopsis;
    // Written in lower case and without a full stop: print_usage() shows it as it is, while
    // print_one() raises its first letter and adds the stop.
    const char* summary;
    // Must end with a newline. print_one() adds just one more, which makes the blank line before
    // "examples:".
    const char* details;   // options and notes, indented lines
    // Must end with a newline as well, since print_one() puts nothing after it.
    const char* examples;  // indented lines
};

// Kept within 80 columns; the man page says the same at more length.
constexpr command_help commands[] = {
    {"info", "info URI [--json]", "what the input URI holds",
     "  Audio: sample rate, channels, exact length in samples and seconds, the\n"
     "  file's sample format and codec. Video: size, frame rate, frames, sample\n"
     "  aspect ratio, codec where the plug-in knows it. Duration: a movie's as\n"
     "  ffprobe gives it, each stream's own on its line. Always: the plug-in\n"
     "  that opened it, whether it seeks. Then every stream of the file, read or\n"
     "  not: kind and number among its kind, codec, language and title, frames\n"
     "  or samples, duration, default/forced, and which are read (a movie's\n"
     "  ?video=N|lang:CODE|none and ?audio=N|lang:CODE|none choose). Tags of the\n"
     "  file and its streams, and chapters, a line each.\n"
     "  --json     one JSON object with fixed keys (see corvane(1))\n",
     "  corvane info song.flac\n"
     "  corvane info 'song.flac?fps=50' --json\n"
     "  corvane info 'film.mkv?audio=lang:fra'\n"
     "  corvane info - < clip.mkv\n"},
    {"copy", "copy INPUT OUTPUT [--start AT] [--duration LENGTH | --to AT] [--size WxH] [--fps R] [--rate HZ] ...",
     "push the frames of INPUT into the store OUTPUT",
     "  AT and LENGTH are seconds (30, 1.5 or 1.5s, as ffmpeg and sox read\n"
     "  them), [hh:]mm:ss[.ms] (01:02.5) or frames (250f). Audio in seconds is\n"
     "  cut to the exact sample; pictures go as\n"
     "  whole frames. Sound keeps the depth the file holds (24-bit stays 24-bit,\n"
     "  float stays float) unless INPUT asks with ?sample=pcm16|pcm32|float32;\n"
     "  a sound file OUTPUT takes ?bits=16|24|32|float. INPUT - is standard\n"
     "  input, OUTPUT - standard output (-?format=matroska names the container),\n"
     "  read and written as they come; a failure on standard output leaves what\n"
     "  was written, and the exit status says it failed.\n"
     "  --start AT          begin there (0)\n"
     "  --duration LENGTH   copy that much (to the end)\n"
     "  --to AT             stop there\n"
     "  --frames N          the same as --duration Nf\n"
     "  --every N           every N-th frame of the range (pictures only)\n"
     "  --to-terminal       write binary output even when it goes to a terminal\n"
     "  Changed on the way, after the range is taken:\n"
     "  --size WxH          scale pictures (bicubic, as ffmpeg -vf scale); Wx or xH\n"
     "                      keeps the proportion (an even side, as scale=W:-2)\n"
     "  --crop W:H:X:Y      cut the W x H window at X,Y out first\n"
     "  --pad W:H:X:Y       place the picture at X,Y on a black W x H one last\n"
     "  --pixel FORMAT      r8g8b8, b8g8r8a8, l8 or r32g32b32f\n"
     "  --fps R             frames per second (30, 29.97, 30000/1001), frames\n"
     "                      dropped and repeated as ffmpeg -vf fps=R does\n"
     "  --rate HZ           resample the sound (as ffmpeg -ar does)\n"
     "  --resampler soxr    resample with soxr instead\n"
     "  --channels N        mix to N channels (1 .. 64; see corvane(1))\n"
     "  --sample FORMAT     pcm16, pcm32 or float32 blocks (mixed, resampled or\n"
     "                      retimed sound goes through 16 bits first)\n"
     "  A progress bar (media time, speed, time left) appears on standard error\n"
     "  when it is a terminal. OUTPUT must write no file INPUT reads (links and\n"
     "  each file of a sequence count). An OUTPUT file\n"
     "  takes its new content only once the copy is complete: a failed copy, or\n"
     "  one stopped with Ctrl-C, SIGTERM or SIGHUP (exit 130, at a frame boundary),\n"
     "  leaves it as it was.\n",
     "  corvane copy song.flac song.wav\n"
     "  corvane copy song24.flac 'song.wav?bits=16'     rounded to 16 bits, no dither\n"
     "  corvane copy song.flac part.wav --start 1:30 --duration 10s\n"
     "  corvane copy movie.mp4 small.mp4 --size 1280x --fps 30\n"
     "  corvane copy song.flac cd.wav --rate 44100 --channels 2\n"
     "  corvane copy song.flac openal:                  play it\n"
     "  corvane copy template: template: > clip.ppm     250 PPM pictures\n"},
    {"image", "image PATH [--out FILE|-] [--ppm FILE|-] [--size WxH] [--threads N]", "load a picture and describe it",
     "  Prints width, height, depth, pixel format, pitch, bytes and a checksum\n"
     "  (xxh3: the XXH3-64 of the pixel rows, padding left out).\n"
     "  --out FILE  also write it (the first slice of a volume) in the format\n"
     "              FILE's extension names, or as P6 to standard output with\n"
     "              '-' (the description then goes to standard error). Floats\n"
     "              stay floats in .hdr and .exr and become 8 bits clamped to\n"
     "              0..1 elsewhere (no tone mapping); alpha is dropped where\n"
     "              the format has none. The file's own depth and alpha are\n"
     "              kept: 16-bit PNG and TIFF stay 16 bits, EXR alpha goes\n"
     "              straight to PNG (PATH?pixel=default reads 8 bits)\n"
     "  --ppm FILE  the same as P6 whatever the name\n"
     "  --size WxH  resize it first (bicubic; Wx or xH keeps the proportion,\n"
     "              the other side even), as copy --size does\n"
     "  --threads N load on N threads (default: every core)\n",
     "  corvane image photo.jpg --out photo.png\n"
     "  corvane image in.exr --out small.png --size 512x\n"
     "  corvane image 64.falloff --ppm slice.ppm\n"},
    {"play", "play URI [--start AT] [--no-sound] [--size WxH] [--log FILE]",
     "show URI's pictures in a window with its sound, in step",
     "  The sound plays on the default audio device and is the clock the\n"
     "  pictures follow: a picture due when the next one already is, is dropped.\n"
     "  Sound alone opens no window; pictures alone keep the wall clock's time.\n"
     "  Keys: space pause, left/right 5 s back/on, down/up 60 s, f full screen,\n"
     "  q or Esc (or closing the window) quit, exit 0. Ctrl-C: exit 130.\n"
     "  --start AT     begin there: seconds, [hh:]mm:ss[.ms] or frames (250f)\n"
     "  --no-sound     the pictures alone\n"
     "  --size WxH     the window's size at opening (the picture's, fitted)\n"
     "  --log FILE     a line for each picture shown or dropped (debugging)\n"
     "  A progress bar appears on standard error when it is a terminal.\n",
     "  corvane play movie.mp4\n"
     "  corvane play movie.mp4 --start 1:30 --size 640x360\n"},
    {"plugins", "plugins [--long] [--json] | --schemes", "the plug-in modules found and whether they are usable",
     "  --long     open each library to tell whether it loads, and show every\n"
     "             field: library path, merit, all extensions and the\n"
     "             signatures a module recognises files by, and the query\n"
     "             parameters it takes\n"
     "  --json     the same as one JSON object (see corvane(1))\n"
     "  --schemes  the URI schemes of the usable modules, one a line\n"
     "  Without --long no library is opened. A module that is not usable is\n"
     "  shown with the reason.\n",
     "  corvane plugins\n"
     "  corvane plugins --long\n"},
    {"help", "help [COMMAND | MODULE]", "this text, one command's, or one module's",
     "  corvane COMMAND --help says the same. For a module (corvane plugins\n"
     "  lists them): what it takes and its query parameters.\n",
     "  corvane help copy\n"
     "  corvane help ffmpeg\n"},
};

// The row of a command by its exact name, case included, or null when there is none. The pointer
// leads into the constant table, so it stays valid for the whole run and the caller frees nothing.
const command_help* find(const std::string& name) {
    // Taken by reference, because the address of the row is what gets returned; the address of a
    // copy would be dead after the loop.
    for (const command_help& command : commands)
        if (name == command.name) return &command;
    // An ordinary outcome rather than an error: the word may still be the name of a module.
    return nullptr;
}

// One command's full entry on standard output: synopsis, summary as a sentence, details, examples.
// It starts and ends without a blank line, so a caller that prints several must put the gaps in.
void print_one(const command_help& command) {
    // A copy, since the table's literal cannot be changed.
    std::string summary = command.summary;
    // Turns "load a picture and describe it" into "Load a picture and describe it". The cast to
    // unsigned char is needed because toupper is undefined for negative values other than EOF,
    // which a plain char can hold.
    summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
    std::printf("usage: corvane %s\n\n%s.\n\n%s\nexamples:\n%s", command.synopsis, summary.c_str(), command.details,
                command.examples);
}

// What URIs name, for the whole help.
constexpr const char* uris_text =
    "URIs:\n"
    "  song.flac, movie.mkv, photo.jpg   a file; the modules whose signatures its\n"
    "                first bytes carry are asked first, then those that take its\n"
    "                extension, each in turn until one opens it\n"
    "  movie.mp4     movies and sound of every container FFmpeg reads (module\n"
    "                ffmpeg), frame-exact seeking; written as H.264 and AAC, VP9\n"
    "                and Opus in .webm\n"
    "  frames/%04d.png   an image sequence: frames/0000.png, 0001.png, ...\n"
    "                (?start=N, ?fps=N or N/D; %% for a %)\n"
    "  file:///a%20b.wav   a file, percent-decoded; file://HOST/ of another\n"
    "                machine is refused\n"
    "  template:, openal:, screen:   a module's own scheme; a scheme no module\n"
    "                declares (http:, concat:, pipe:) is refused, nothing opened\n"
    "  URI?name=value&...   query parameters, checked against the module's\n"
    "                table (corvane help MODULE): song.flac?fps=50,\n"
    "                clip.mp4?crf=30&preset=fast, photo.jpg?quality=90\n";

// The numbers repeat exit_ok, exit_failure and exit_usage from exit_status.hpp by hand, so a
// change there needs one here. Exit 130 is told in the details of copy and play, the commands that
// mention Ctrl-C.
constexpr const char* exit_status_text =
    "exit status: 0 done; 1 failed (no plug-in serves a URI, a file does not\n"
    "load, a store refuses a frame, output cannot be written); 2 wrong command\n"
    "line. Every failure is one line on standard error starting 'corvane:'.\n";

}  // namespace

// Copies the names out of the table, "help" among them although the handler map has no such entry.
// unknown_command() hands the list to did_you_mean() as the words a mistyped command is compared
// with.
std::vector<std::string> command_names() {
    std::vector<std::string> names;
    for (const command_help& command : commands) names.push_back(command.name);
    return names;
}

// The stream is a parameter because the same text serves two cases: run() sends it to standard
// error when no command was given and exits with 2, while print_help() sends it to standard output
// as the answer asked for.
void print_usage(std::FILE* out) {
    std::fputs("usage: corvane COMMAND [ARGUMENTS]\n\ncommands:\n", out);
    // Names are padded to nine columns and followed by a blank, so the summaries line up. A name
    // longer than nine letters is not cut; it pushes its own summary to the right.
    for (const command_help& command : commands) std::fprintf(out, "  %-9s %s\n", command.name, command.summary);
    std::fputs("\n'corvane help COMMAND' or 'corvane COMMAND --help' tells more;\n"
               "'corvane --help' tells all, 'corvane --version' the version.\n",
               out);
}

// The whole help: the short usage, each command's entry in table order, then the texts on URIs and
// exit status.
void print_help() {
    print_usage(stdout);
    for (const command_help& command : commands) {
        // The blank line between entries, which print_one() leaves to its caller.
        std::printf("\n");
        print_one(command);
    }
    // Passed as arguments and not as the format: uris_text holds "%04d" and "%%", which printf
    // would otherwise take for conversions. This way both appear just as written.
    std::printf("\n%s\n%s", uris_text, exit_status_text);
}

// Prints nothing when it returns false. help_command() relies on that to try the same word as a
// module's name next, so a command hides a module that shares its name.
bool print_command_help(const std::string& name) {
    const command_help* command = find(name);
    if (command == nullptr) return false;
    print_one(*command);
    return true;
}

// CORVANE_VERSION must expand to a string, quotes included, as it fills a %s.
void print_version() { std::printf("corvane %s\n", CORVANE_VERSION); }

}  // namespace tool
}  // namespace corvane
}  // namespace vesk
