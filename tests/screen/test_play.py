"""corvane play on an X server of each test's own (Xvfb -displayfd) and
OpenAL Soft's wave writer (ALSOFT_CONF): what the window showed (xwd), the
log of presented frames (--log) against the sample clock of the sound that
was written, and the keys (xdotool). Assertions are on logged clocks and the
written sound, never on how long anything took."""
import os
import signal
import subprocess
import time
import struct

import numpy
import pytest

CORVANE = os.path.join(os.environ["CORVANE_BIN_DIR"], "corvane")
FPS = 25
RATE = 48000


@pytest.fixture(scope="module")
def media(tmp_path_factory):
    """beeps.mp4: testsrc2 at 25 fps with a 1 kHz tone in the first 120 ms of
    every second and a white square in the middle of the same three frames;
    H.264 and AAC, as movies come."""
    directory = tmp_path_factory.mktemp("media")
    movie = directory / "beeps.mp4"
    subprocess.run(
        ["ffmpeg", "-loglevel", "error", "-y",
         "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=8",
         "-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*1000*t)*lt(mod(t\\,1)\\,0.12):s=48000:d=8",
         "-vf", "drawbox=x=120:y=80:w=80:h=80:color=white:t=fill:enable='lt(mod(t,1),0.12)'",
         "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-g", "25",
         "-c:a", "aac", "-b:a", "128k", "-shortest", str(movie)],
        check=True)
    sound = directory / "beeps.wav"
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", str(movie), "-vn", str(sound)], check=True)
    return directory


class player:
    """An X server and a wave writer for one play."""

    def __init__(self, directory):
        self.directory = directory
        read, write = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x720x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=[write], stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as numbers:
            self.display = ":" + numbers.readline().strip()
        self.wave = directory / "out.wav"
        self.log = directory / "shown.log"
        conf = directory / "alsoft.conf"
        # The wave writer in 5 ms periods: the sample clock moves in steps that small.
        conf.write_text("[general]\ndrivers = wave\nchannels = stereo\nsample-type = int16\nfrequency = 48000\n"
                        "period_size = 240\ndither = false\noutput-limiter = false\n[wave]\nfile = %s\n" % self.wave)
        self.env = dict(os.environ, DISPLAY=self.display, ALSOFT_CONF=str(conf))
        self.env.pop("WAYLAND_DISPLAY", None)
        self.process = None

    def start(self, *arguments, env=None):
        self.process = subprocess.Popen([CORVANE, "play", *arguments, "--log", str(self.log)],
                                        env=env or self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True)

    def finish(self, timeout=60):
        out, err = self.process.communicate(timeout=timeout)
        return self.process.returncode, err

    def close(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.server.terminate()
        self.server.wait()

    def entries(self):
        """The log: shown and dropped frames as dicts, other lines as words."""
        if not self.log.exists():
            return []
        lines = []
        for line in self.log.read_text().splitlines():
            words = line.split()
            if words and words[0] in ("shown", "dropped") and len(words) >= 12:
                lines.append({"what": words[0], "position": int(words[1]), "pts": float(words[3]),
                              "clock": float(words[5]), "device": None if words[7] == "-" else float(words[7]),
                              "centre": tuple(int(w) for w in words[9:12])})
            elif words:
                lines.append({"what": words[0], "words": words})
        return lines

    def wait_for(self, condition, what, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if condition(self.entries()):
                return
            assert self.process.poll() is None, "corvane ended before " + what
            time.sleep(0.02)
        raise AssertionError("no " + what)

    def window(self):
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            found = subprocess.run(["xdotool", "search", "--name", "beeps|template"], env=self.env,
                                   capture_output=True, text=True).stdout.split()
            if found:
                return found[0]
            time.sleep(0.05)
        raise AssertionError("no window")

    def key(self, name):
        # A key that quits may take the window away before xdotool sends its
        # release, which xdotool then reports: the press is what counts.
        subprocess.run(["xdotool", "key", "--window", self.window(), name], env=self.env,
                       stderr=subprocess.DEVNULL)

    def screenshot(self):
        """The window's pixels as rows of (red, green, blue)."""
        ppm = subprocess.run("xwd -silent -id %s | convert xwd:- -strip -depth 8 ppm:-" % self.window(),
                             shell=True, env=self.env, capture_output=True, check=True).stdout
        magic, width, height, maximum, pixels = ppm.split(maxsplit=4)
        assert magic == b"P6" and maximum == b"255"
        return numpy.frombuffer(pixels[:int(width) * int(height) * 3], numpy.uint8).reshape(int(height), int(width), 3)


@pytest.fixture
def play(tmp_path):
    session = player(tmp_path)
    yield session
    session.close()


def shown(entries):
    return [e for e in entries if e["what"] == "shown"]


def wave_left_channel(path):
    """The first channel of the wave writer's 16-bit file (WAVE_FORMAT_EXTENSIBLE,
    which Python's wave module does not read)."""
    data = path.read_bytes()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE"
    at, channels = 12, 0
    while at + 8 <= len(data):
        name, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
        if name == b"fmt ":
            channels, bits = struct.unpack_from("<H", data, at + 10)[0], struct.unpack_from("<H", data, at + 22)[0]
            assert bits == 16
        if name == b"data":
            # The size is written when the device closes; a file cut short has what it has.
            samples = data[at + 8:at + 8 + min(size, len(data) - at - 8) // 2 * 2]
            return numpy.frombuffer(samples, numpy.int16)[::channels].astype(numpy.float64)
        at += 8 + size + (size & 1)
    raise AssertionError("no data chunk")


def beep_onsets(path):
    """Where each beep starts in the written sound, in seconds of the sample clock."""
    left = wave_left_channel(path)
    loud = numpy.abs(left) > 3000
    onsets = []
    last = -RATE
    for index in numpy.flatnonzero(loud):
        if index - last > RATE // 2:
            onsets.append(index / RATE)
        last = index
    return onsets


def beep_frames(entries):
    """The shown frames that open a beep: the white square, on a whole second."""
    return [e for e in shown(entries) if min(e["centre"]) > 230 and e["position"] % FPS == 0]


def expect_in_step(entries, onsets):
    """Every beep heard within 20 ms of its square shown, on the sample clock.
    A loaded machine may show the odd picture late or drop it (the log says
    so): one beep may then be off by up to a frame period, no more."""
    beeps = beep_frames(entries)
    assert len(beeps) >= len(onsets) - 1 >= 1, (beeps, onsets)
    offsets = [abs(frame["device"] - min(onsets, key=lambda t: abs(t - frame["device"]))) for frame in beeps]
    assert max(offsets) < 1 / FPS, (beeps, onsets)
    assert sorted(offsets)[-2 if len(offsets) > 2 else -1] < 0.020, (beeps, onsets)
    return beeps


def expect_every_frame(entries, positions):
    """Each position shown or dropped once, in order; a picture dropped only
    once its successor was due (how many a loaded machine drops is its own)."""
    handled = [e for e in entries if e["what"] in ("shown", "dropped")]
    assert [e["position"] for e in handled] == list(positions)
    for e in handled:
        if e["what"] == "dropped":
            assert e["clock"] >= e["pts"] + 1 / FPS - 1e-6, e
    assert handled[-1]["what"] == "shown"


def test_pictures_and_sound_stay_in_step(play, media):
    play.start(str(media / "beeps.mp4"), "--size", "320x240")
    status, err = play.finish()
    assert status == 0, err
    entries = play.entries()
    expect_every_frame(entries, range(200))
    frames = shown(entries)
    onsets = beep_onsets(play.wave)
    assert len(onsets) == 8
    expect_in_step(entries, onsets)
    # The sample clock of media time 0, from the first beep: every frame on it.
    zero = onsets[0]
    for e in frames:
        assert abs(e["device"] - zero - e["pts"]) < 1 / FPS, e
        assert 0 <= e["clock"] - e["pts"] < 1 / FPS, e


def test_pause_holds_sound_and_pictures(play, media):
    play.start(str(media / "beeps.mp4"))
    # Mid-second, away from the beeps.
    play.wait_for(lambda e: any(f["position"] >= 37 for f in shown(e)), "frame 37 shown")
    play.key("space")
    play.wait_for(lambda e: any(f["what"] == "pause" for f in e), "pause")
    time.sleep(0.7)
    play.key("space")
    status, err = play.finish()
    assert status == 0, err
    entries = play.entries()
    pause = next(i for i, e in enumerate(entries) if e["what"] == "pause")
    resume = next(i for i, e in enumerate(entries) if e["what"] == "resume")
    assert resume == pause + 1, "pictures shown while paused"
    paused_for = float(entries[resume]["words"][4]) - float(entries[pause]["words"][4])
    assert paused_for > 0.5
    # The clock held: it resumed where it stopped.
    assert entries[resume]["words"][2] == entries[pause]["words"][2]
    expect_every_frame(entries, range(200))
    onsets = beep_onsets(play.wave)
    assert len(onsets) == 8
    expect_in_step(entries, onsets)
    # The sound stopped as long as the pictures: the beep after the pause is
    # later on the sample clock by the pause, not early.
    gap = (onsets[2] - onsets[1]) - 1.0
    assert abs(gap - paused_for) < 0.03, (gap, paused_for)


def test_seek_lands_on_the_exact_frame_and_stays_in_step(play, media):
    play.start(str(media / "beeps.mp4"))
    play.wait_for(lambda e: any(f["position"] >= 10 for f in shown(e)), "frame 10 shown")
    play.key("Right")
    play.wait_for(lambda e: any(f["what"] == "seek" for f in e), "seek")
    status, err = play.finish()
    assert status == 0, err
    entries = play.entries()
    seek = next(i for i, e in enumerate(entries) if e["what"] == "seek")
    target = int(entries[seek]["words"][1])
    before = shown(entries[:seek])[-1]["position"]
    assert target - before in range(5 * FPS - 1, 5 * FPS + 2), (before, target)
    after = shown(entries[seek:])
    assert after[0]["position"] == target
    expect_every_frame(entries[seek:], range(target, 200))
    # The picture is that frame's: its centre as FFmpeg decodes it.
    decoded = subprocess.run(
        ["ffmpeg", "-loglevel", "error", "-i", str(media / "beeps.mp4"), "-vf", "select=eq(n\\,%d)" % target,
         "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], capture_output=True, check=True).stdout
    centre = numpy.frombuffer(decoded, numpy.uint8).reshape(240, 320, 3)[120, 160]
    assert numpy.abs(centre.astype(int) - numpy.array(after[0]["centre"])).max() <= 3, (centre, after[0])
    # In step again once it plays on: the beeps after the seek against the sound.
    onsets = beep_onsets(play.wave)
    expect_in_step(entries, onsets)


def test_template_clip_shows_its_grey_level(play):
    """The synthetic clip, pictures alone: paused, the window shows the grey
    of the frame the log says is on the screen."""
    play.start("template:", "--size", "256x256")
    play.wait_for(lambda e: any(f["position"] >= 60 for f in shown(e)), "frame 60 shown")
    play.key("space")
    play.wait_for(lambda e: any(f["what"] == "pause" for f in e), "pause")
    on_screen = shown(play.entries())[-1]
    level = int(on_screen["position"] / 250 * 255)
    pixels = play.screenshot()
    assert pixels.shape == (256, 256, 3)
    assert numpy.abs(pixels.astype(int) - level).max() <= 1, (level, pixels[128, 128])
    for e in shown(play.entries()):
        assert e["device"] is None  # no sound: the wall clock
        assert 0 <= e["clock"] - e["pts"] < 1 / FPS, e
    play.key("q")
    status, err = play.finish()
    assert status == 0, err


@pytest.mark.parametrize("how", ["q", "Escape", "interrupt"])
def test_quits(play, media, how):
    play.start(str(media / "beeps.mp4"))
    play.wait_for(lambda e: len(shown(e)) >= 5, "5 frames shown")
    if how == "interrupt":
        play.process.send_signal(signal.SIGINT)
    else:
        play.key(how)
    status, err = play.finish()
    if how == "interrupt":
        assert status == 130
        assert err.startswith("corvane: interrupted at frame ")
    else:
        assert status == 0, err
        assert err == ""
    assert len(shown(play.entries())) < 150


def test_sound_alone_opens_no_window(play, media):
    env = dict(play.env)
    del env["DISPLAY"]
    play.start(str(media / "beeps.wav"), env=env)
    status, err = play.finish()
    assert status == 0, err
    assert len(beep_onsets(play.wave)) == 8
    assert not play.log.exists() or not shown(play.entries())


@pytest.mark.parametrize("arguments, status, message", [
    (["--no-sound"], 1, "corvane: cannot open the window: no window system: neither DISPLAY nor WAYLAND_DISPLAY is set"),
    (["--start", "9s"], 1, "corvane: --start 9s is past the end of"),
    (["--size", "0x5"], 2, "corvane: --size takes WIDTHxHEIGHT"),
])
def test_refusals(play, media, arguments, status, message):
    env = dict(play.env)
    del env["DISPLAY"]
    play.start(str(media / "beeps.mp4"), *arguments, env=env)
    got, err = play.finish()
    assert got == status
    assert err.startswith(message), err
