"""Shared fixtures: the corvane tool and sound files made by sox."""
import os
import pathlib
import shutil
import subprocess
import wave

import numpy as np
import pytest


@pytest.fixture(scope="session")
def tool():
    """The corvane command-line tool of this build."""
    directory = os.environ.get("CORVANE_BIN_DIR")
    path = pathlib.Path(directory, "corvane") if directory else shutil.which("corvane")
    assert path and os.access(path, os.X_OK), "set CORVANE_BIN_DIR to the build's bin/"
    return str(path)


def make_sound(path, seconds=0.3, rate=8000, channels=2, frequency=440):
    """A sine tone of 16-bit samples, written by sox in the format the extension names."""
    subprocess.run(["sox", "-n", "-r", str(rate), "-c", str(channels), "-b", "16", str(path),
                    "synth", str(seconds), "sine", str(frequency)], check=True)
    return str(path)


def wav_samples(path):
    """The samples of a WAV file as int16 (samples, channels), read by the standard library."""
    with wave.open(str(path)) as reader:
        assert reader.getsampwidth() == 2
        data = np.frombuffer(reader.readframes(reader.getnframes()), dtype="<i2")
        return data.reshape(-1, reader.getnchannels())


@pytest.fixture
def sound(tmp_path):
    """Makes sound files in the test's own directory: sound("a.wav", channels=1, ...)."""
    return lambda name, **options: make_sound(tmp_path / name, **options)
