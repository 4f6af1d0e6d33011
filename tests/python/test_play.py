"""corvane.play and a screen: store from Python, on an X server the suite
starts for itself (Xvfb -displayfd) and OpenAL Soft's wave writer."""
import os
import signal
import subprocess
import threading

import numpy as np
import pytest

import corvane
from conftest import make_sound


@pytest.fixture(scope="module")
def display(tmp_path_factory):
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                               "-noreset"],
                              pass_fds=[write], stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as numbers:
        name = ":" + numbers.readline().strip()
    conf = tmp_path_factory.mktemp("openal") / "alsoft.conf"
    conf.write_text("[general]\ndrivers = wave\nchannels = stereo\nsample-type = int16\nfrequency = 48000\n"
                    "[wave]\nfile = %s\n" % (conf.parent / "out.wav"))
    saved = {key: os.environ.get(key) for key in ("DISPLAY", "ALSOFT_CONF", "WAYLAND_DISPLAY")}
    os.environ.update(DISPLAY=name, ALSOFT_CONF=str(conf))
    os.environ.pop("WAYLAND_DISPLAY", None)
    yield name
    for key, value in saved.items():
        if value is None:
            os.environ.pop(key, None)
        else:
            os.environ[key] = value
    server.terminate()
    server.wait()


@pytest.fixture(scope="module")
def movie(tmp_path_factory):
    path = tmp_path_factory.mktemp("movie") / "clip.mp4"
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=1",
                    "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                    "-c:a", "aac", "-shortest", str(path)], check=True)
    return path


def log_lines(path, what):
    return [line.split() for line in path.read_text().splitlines() if line.startswith(what)]


def test_play_shows_every_frame_and_finishes(display, movie, tmp_path):
    log = tmp_path / "shown.log"
    assert corvane.play(movie, log=log, size=(320, 240)) == "finished"
    shown = [int(words[1]) for words in log_lines(log, "shown ")]
    dropped = [int(words[1]) for words in log_lines(log, "dropped ")]
    assert sorted(shown + dropped) == list(range(25))
    # How many are shown is a loaded machine's to say; a picture is dropped
    # only once its successor is due, so the last is always shown.
    for words in log_lines(log, "dropped "):
        assert float(words[5]) >= float(words[3]) + 1 / 25 - 1e-6, words
    assert 24 in shown


def test_ctrl_c_raises_keyboard_interrupt(display, movie, tmp_path):
    log = tmp_path / "shown.log"
    # Once the first picture is up, as a terminal's Ctrl-C would come.
    timer = threading.Timer(0.3, lambda: os.kill(os.getpid(), signal.SIGINT))
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        corvane.play(movie, log=log, sound=False)
    timer.join()


def test_a_screen_store_shows_pushed_arrays(display, tmp_path):
    log = tmp_path / "shown.log"
    with corvane.store("screen:?title=notebook&log=%s" % log) as window:
        for k in range(6):
            picture = np.full((48, 64, 3), 40 * k, np.uint8)
            assert window.push(corvane.Frame(picture=picture, pts=k / 25, position=k, duration=1 / 25))
    shown = log_lines(log, "shown ")
    assert [int(words[1]) for words in shown] == list(range(6))
    assert [int(words[9]) for words in shown] == [40 * k for k in range(6)]


def test_without_a_display_or_anything_to_play_the_reason_comes_back(display, movie, tmp_path):
    os.environ.pop("DISPLAY")
    try:
        with pytest.raises(corvane.Error, match="^cannot open the window: no window system"):
            corvane.play(movie, sound=False)
        with pytest.raises(corvane.Error, match="no window system"):
            corvane.store("screen:")
    finally:
        os.environ["DISPLAY"] = display
    sound = make_sound(tmp_path / "tone.wav")
    with pytest.raises(corvane.Error, match="has nothing to play: its sound is left out and it has no pictures"):
        corvane.play(sound, sound=False)
    with pytest.raises(corvane.Error, match="past the end"):
        corvane.play(movie, start=25)
    with pytest.raises(ValueError):
        corvane.play(movie, size=(0, 10))
