// URIs that would make a library reach past the file they name: FFmpeg's
// protocols, files of other machines, hostile queries. Each is refused with a
// reason, nothing is opened, and a server on the loopback interface that
// every network URI points at receives no connection.
#include "corvane/cv/corvane.hpp"
#include "shell_run.hpp"
#include "tessane/tessane.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace cv = vesk::corvane::cv;
namespace ts = vesk::tessane::ts;

namespace {

// A listening socket on 127.0.0.1 that never accepts: a client that
// connects is left in its backlog, where pending() sees it.
class loopback_listener {
public:
    loopback_listener() {
        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(socket_, 64) != 0 || ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        port_ = ntohs(address.sin_port);
    }
    ~loopback_listener() {
        if (socket_ >= 0) ::close(socket_);
    }
    int port() const { return port_; }
    bool pending() const {
        pollfd waiting{socket_, POLLIN, 0};
        return ::poll(&waiting, 1, 0) > 0;
    }

private:
    int socket_ = -1;
    int port_ = 0;
};

}  // namespace

TEST(protocol_fence, no_uri_reaches_past_its_file) {
    const loopback_listener server;
    ASSERT_NE(server.port(), 0);
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    const std::string http = "http://" + host + "/clip.mp4";
    const std::vector<std::string> uris = {
        http,
        "https://" + host + "/clip.mp4",
        "HTTP://" + host + "/clip.wav",
        "tcp://" + host + "/clip.mp4",
        "rtmp://" + host + "/live/clip.flv",
        "rtsp://" + host + "/clip.mp4",
        "hls+http://" + host + "/list.m3u8",
        "concat:" + http + "|/etc/hostname.mp4",
        "subfile:,,start,0,end,0,,:" + http,
        "cache:" + http,
        "crypto:" + http,
        "async:" + http,
        "data:video/mp4;base64,AAAA.mp4",
        "pipe:0.mp4",
        "fd:0.mp4",
        "file://" + host + "/etc/hostname.mp4",
        "file://server/tmp/x.wav",
        "file://127.0.0.1/tmp/x.png",
        std::string("n.wav\0.mp4", 10),
    };
    for (const std::string& uri : uris) {
        SCOPED_TRACE(uri.substr(0, 120));
        EXPECT_FALSE(cv::open_input(uri));
        EXPECT_NE(cv::last_error(), "");
        EXPECT_FALSE(cv::create_input(uri));
        EXPECT_NE(cv::last_error(), "");
        EXPECT_FALSE(cv::open_store(uri, cv::frame_ptr()));
        EXPECT_NE(cv::last_error(), "");
        EXPECT_FALSE(ts::load(uri));
        EXPECT_NE(ts::last_error(), "");
        EXPECT_FALSE(server.pending());
    }
    // Local names no file of which exists: read, they open nothing.
    const std::vector<std::string> missing = {
        "x:" + http,  // one letter: a path
        "file:///nonexistent/none%00.wav",
        "n.mp4?" + std::string(65536, 'q'),
        "n.mp4?x=" + std::string(20, '9') + "&threads=99999999999999999999",
    };
    for (const std::string& uri : missing) {
        SCOPED_TRACE(uri.substr(0, 120));
        EXPECT_FALSE(cv::open_input(uri));
        EXPECT_NE(cv::last_error(), "");
        EXPECT_FALSE(ts::load(uri));
        EXPECT_NE(ts::last_error(), "");
        EXPECT_FALSE(server.pending());
    }
    // A query of ten thousand parameters is no more than a refusal.
    std::string many = "n.mp4?";
    for (int i = 0; i < 10000; ++i) many += "p" + std::to_string(i) + "=1&";
    EXPECT_FALSE(cv::open_input(many));
    EXPECT_NE(cv::last_error(), "");

    // The tool says why in one line.
    const shell_result run = run_corvane("info '" + http + "'");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "corvane: no module accepts '" + http + "' for input (no module takes 'http:' URIs; a file of "
                       "that name is written './" + http + "')\n");
    EXPECT_FALSE(server.pending());
}

// A name that starts like a protocol is a file of that name when it is
// written as a path, and FFmpeg opens it through its file protocol.
TEST(protocol_fence, a_file_named_like_a_protocol_is_that_file) {
    const shell_result run = run_shell(
        "ffmpeg -v error -f lavfi -i testsrc=size=32x24:rate=25:duration=0.2 -c:v libx264 'file:concat:a.mp4' || exit 9\n"
        "$CORVANE info './concat:a.mp4'");
    ASSERT_NE(run.status, 9) << run.err;
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("frames        5 at 25/1"), std::string::npos) << run.out;
}

// A playlist is read only as the one file it is: the demuxer may open
// nothing else, not even a local file it names.
TEST(protocol_fence, a_playlist_opens_no_other_file) {
    const shell_result run = run_shell(
        "ffmpeg -v error -f lavfi -i testsrc=size=32x24:rate=25:duration=0.2 -c:v libx264 -f mpegts seg.ts || exit 9\n"
        "printf '#EXTM3U\\n#EXT-X-TARGETDURATION:1\\n#EXTINF:1,\\nseg.ts\\n#EXT-X-ENDLIST\\n' > list.m3u8\n"
        "ffprobe -v error list.m3u8 || exit 9\n"  // FFmpeg itself follows it
        "cp list.m3u8 list.mp4\n"
        "$CORVANE info list.mp4");
    ASSERT_NE(run.status, 9) << run.err;
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.err.find("corvane: module ffmpeg refused 'list.mp4'"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("seg.ts"), std::string::npos) << run.err;
}

// A manifest that declares http: for the ffmpeg library routes the URI to
// it, and the module, built to open no network scheme, still refuses it.
TEST(protocol_fence, a_scheme_the_module_was_not_built_for_is_refused_by_the_module) {
    const loopback_listener server;
    ASSERT_NE(server.port(), 0);
    const std::string http = "http://127.0.0.1:" + std::to_string(server.port()) + "/clip.mp4";
    const shell_result run = run_shell(
        "mkdir modules && cp '" CORVANE_MODULE_DIR "/ffmpeg.so' modules/netmovie.so && "
        "printf 'library = netmovie.so\\ntype = corvane\\nroles = input\\naccepts = http:\\nabi = %s\\n' "
        "$(sed -n 's/^abi = //p' '" CORVANE_MODULE_DIR "/ffmpeg.brevane') > modules/netmovie.brevane || exit 9\n"
        "BREVANE_PLUGIN_PATH=$PWD/modules $CORVANE info '" + http + "'");
    ASSERT_NE(run.status, 9) << run.err;
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "corvane: module netmovie refused '" + http + "': the ffmpeg module opens no 'http:' URIs\n");
    EXPECT_FALSE(server.pending());
}
