"""corvane.open and corvane.store with the transform keywords: size, fps, rate, channels."""
import subprocess

import numpy as np
import pytest

import corvane
from conftest import wav_samples


@pytest.fixture
def movie(tmp_path):
    path = tmp_path / "movie.mp4"
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=1", "-c:v", "libx264",
                    "-pix_fmt", "yuv420p", str(path)], check=True)
    return str(path)


def ffmpeg_frames(path, filters, width, height):
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-vf", filters, "-pix_fmt", "rgb24", "-f", "rawvideo",
                          "-"], check=True, capture_output=True).stdout
    return np.frombuffer(raw, np.uint8).reshape(-1, height, width, 3)


def test_open_scales_and_changes_the_rate_as_ffmpeg_does(movie):
    with corvane.open(movie, size=(160, None), fps=10) as clip:
        assert (clip.width, clip.height, clip.fps, len(clip)) == (160, 120, 10.0, 10)
        ours = np.stack([frame.picture for frame in clip])
    assert np.array_equal(ours, ffmpeg_frames(movie, "scale=160:-2,fps=10", 160, 120))


def test_open_resamples_and_mixes_sound(sound):
    path = sound("tone.wav", rate=48000, channels=2, seconds=0.5)
    with corvane.open(path, rate=8000, channels=1) as clip:
        blocks = [frame.audio for frame in clip]
        assert clip.properties["audio.sample_rate"] == 8000
    samples = np.concatenate(blocks)
    assert samples.shape == (4000, 1)
    theirs = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-af", "pan=mono|c0=0.5*c0+0.5*c1", "-ar", "8000",
                             "-f", "s16le", "-"], check=True, capture_output=True).stdout
    # Mixed before resampling, as ffmpeg's pan then aresample: within a step of rounding.
    assert np.abs(samples[:, 0].astype(int) - np.frombuffer(theirs, "<i2").astype(int)).max() <= 1


def test_store_changes_pushed_frames(tmp_path, sound):
    source = sound("in.wav", rate=44100, channels=2, seconds=0.4)
    out = tmp_path / "out.wav"
    with corvane.open(source) as clip, corvane.store(str(out), rate=22050) as store:
        for frame in clip:
            store.push(frame)
    assert wav_samples(out).shape == (8820, 2)


@pytest.mark.parametrize("keywords", [
    {"size": (0, 0)}, {"size": "0x10"}, {"fps": 0}, {"fps": float("nan")}, {"rate": 0}, {"rate": 10 ** 7},
    {"channels": 65}, {"pixel": "yuv420p"}, {"crop": (10, 10, 400, 0)},
])
def test_bad_keywords_are_refused_with_the_reason(movie, keywords):
    with pytest.raises((ValueError, corvane.Error)):
        corvane.open(movie, **keywords)
