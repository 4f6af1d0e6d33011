"""Failures raise corvane.Error with the library's reason; nothing crashes."""
import errno
import os
import pathlib
import re
import subprocess

import numpy as np
import pytest

import corvane


def write(path, data):
    pathlib.Path(path).write_bytes(data)
    return str(path)


def test_error_is_an_os_error():
    assert issubclass(corvane.Error, OSError)


def test_error_carries_the_errno_its_reason_names(tmp_path):
    with pytest.raises(corvane.Error) as missing:
        corvane.open(str(tmp_path / "missing.wav"))
    assert missing.value.errno == errno.ENOENT
    assert str(missing.value).endswith("No such file or directory")
    # A reason that names no system error has none.
    with pytest.raises(corvane.Error) as unknown:
        corvane.open("nothing.xyz")
    assert unknown.value.errno is None


def test_version_is_the_builds():
    assert re.fullmatch(r"\d+\.\d+\.\d+", corvane.__version__)
    result = subprocess.run([os.path.join(os.environ["CORVANE_BIN_DIR"], "corvane"), "--version"],
                            capture_output=True, text=True, check=True)
    assert result.stdout == "corvane " + corvane.__version__ + "\n"


@pytest.mark.parametrize("make, reason", [
    (lambda d: "nothing.xyz", "no module accepts 'nothing.xyz'"),
    (lambda d: str(d / "missing.wav"), "modules sndfile and ffmpeg refused .*missing.wav.*No such file"),
    (lambda d: write(d / "junk.wav", b"RIFF\x10\0\0\0WAVEjunkjunk"), "module sndfile refused .*: libsndfile: "),
    (lambda d: write(d / "empty.flac", b""), "module sndfile refused .*: libsndfile: "),
])
def test_inputs_that_cannot_open_raise_with_the_reason(tmp_path, make, reason):
    with pytest.raises(corvane.Error, match=reason):
        corvane.open(make(tmp_path))


@pytest.mark.parametrize("name, data, reason", [
    ("cut.hdr", b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 2\n\x01", "module hdr refused 'cut.hdr': .*the file has 1"),
    ("huge.hdr", b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2000000000 +X 2000000000\n", "does not fit"),
    ("fake.png", b"\x89PNG\r\n\x1a\nnot a png", "module qtpix refused 'fake.png': Qt: "),
    ("picture.unknown", b"", "no module accepts"),
])
def test_bad_pictures_raise_with_the_reason(tmp_path, monkeypatch, name, data, reason):
    monkeypatch.chdir(tmp_path)
    write(name, data)
    with pytest.raises(corvane.Error, match=reason):
        corvane.load_image(name)


def test_save_without_a_writer_raises():
    with pytest.raises(corvane.Error, match="no module accepts 'x.falloff' for output"):
        corvane.save_image("x.falloff", np.zeros((2, 2, 3), np.uint8))


def test_refused_push_raises_and_an_empty_frame_is_not_taken(tmp_path):
    picture_only = corvane.Frame(picture=np.zeros((4, 4, 3), np.uint8), position=5)
    out = corvane.store(tmp_path / "sound.wav")
    with pytest.raises(corvane.Error, match=r"refused frame 5 \(a 4x4 picture\): the frame carries no audio"):
        out.push(picture_only)
    assert out.push(corvane.Frame()) is False
    with pytest.raises(corvane.Error, match="no module accepts"):
        corvane.store(tmp_path / "x.falloff")


def test_a_store_that_cannot_finish_raises_from_complete_and_exit(tmp_path):
    # Nothing was pushed, so the movie cannot be written.
    with pytest.raises(corvane.Error, match="cannot finish .*empty.mp4.*was not written"):
        corvane.store(str(tmp_path / "empty.mp4")).complete()
    with pytest.raises(corvane.Error, match="cannot finish .*empty.mkv"):
        with corvane.store(str(tmp_path / "empty.mkv")):
            pass
    assert sorted(os.listdir(tmp_path)) == []


def test_a_store_dropped_without_complete_leaves_the_target(tmp_path):
    frame = corvane.Frame(picture=np.full((4, 6, 3), 200, np.uint8))
    for name in ("old.png", "old.exr", "old.wav", "old.mp4"):
        target = tmp_path / name
        target.write_bytes(b"older")
        store = corvane.store(str(target), frame)
        store.push(frame) if not name.endswith(".wav") else None
        del store
        assert target.read_bytes() == b"older", name
    assert sorted(os.listdir(tmp_path)) == ["old.exr", "old.mp4", "old.png", "old.wav"]


def test_plugins_lists_modules_without_opening_their_libraries(tmp_path):
    """The probe's constructor writes the mark file the moment its library is opened."""
    import os
    import shutil
    import subprocess
    import sys
    modules = tmp_path / "modules"
    modules.mkdir()
    shutil.copy(pathlib.Path(os.environ["PROBE_MODULE_DIR"], "marking_probe.so"), modules / "marking.so")
    (modules / "marking.brevane").write_text(
        "library = marking.so\ntype = tessane\nroles = input\naccepts = .marking\nmerit = 5\nabi = 1\n")
    mark = tmp_path / "mark"
    script = ("import corvane, os, sys\n"
              "listed = {m.name: m for m in corvane.plugins()}\n"
              "print(listed['marking'].usable, os.path.exists(sys.argv[1]))\n"
              "loaded = {m.name: m for m in corvane.plugins(load=True)}\n"
              "print(loaded['marking'].usable, os.path.exists(sys.argv[1]))\n")
    environment = dict(os.environ, BREVANE_PLUGIN_PATH=str(modules), PROBE_LOAD_MARK=str(mark))
    done = subprocess.run([sys.executable, "-c", script, str(mark)], env=environment, capture_output=True, text=True,
                          timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "True False\nTrue True\n"
