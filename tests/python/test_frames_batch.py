"""Batches of exact frames: get_batch, clip[[...]], slices, ranges and times,
each frame equal to the one an in-order decode by ffmpeg gives."""
import hashlib
import subprocess

import numpy as np
import pytest

import corvane


def framemd5(path):
    """The MD5 of each frame as `ffmpeg -f framemd5 -pix_fmt rgb24` decodes it in order."""
    listing = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:v:0", "-fps_mode", "passthrough", "-pix_fmt", "rgb24",
                              "-f", "framemd5", "-"], check=True, capture_output=True, text=True).stdout
    return [line.rsplit(" ", 1)[1] for line in listing.splitlines() if line and not line.startswith("#")]


def md5(picture):
    return hashlib.md5(np.ascontiguousarray(picture).tobytes()).hexdigest()


@pytest.fixture(scope="module")
def movie(tmp_path_factory):
    """6 s of H.264 with B-frames and GOPs of 50, at 25 fps: 150 frames."""
    path = str(tmp_path_factory.mktemp("movie") / "gops.mkv")
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=96x64:r=25:d=6", "-c:v", "libx264",
                    "-bf", "3", "-g", "50", "-keyint_min", "50", "-sc_threshold", "0", path], check=True)
    return path, framemd5(path)


def test_batches_equal_an_in_order_decode(movie):
    path, oracle = movie
    clip = corvane.open(path)
    assert len(clip) == len(oracle) == 150
    random = np.random.default_rng(20261225)
    indices = list(random.integers(0, 150, 60)) + [7, 7, 149, 0, -1]
    batch = clip.get_batch(indices)
    assert batch.shape == (len(indices), 64, 96, 3) and batch.dtype == np.uint8 and batch.flags.c_contiguous
    assert [md5(picture) for picture in batch] == [oracle[k] for k in indices]
    frames = clip.get_batch(indices, as_array=False)
    assert [frame.position for frame in frames] == [k % 150 for k in indices]
    assert [md5(frame.picture) for frame in frames] == [oracle[k] for k in indices]
    cases = {
        "list": (clip[[3, 140, 17]], [3, 140, 17]),
        "array": (clip[np.array([9, 2], dtype=np.uint16)], [9, 2]),
        "slice": (clip[140:20:-30], list(range(140, 20, -30))),
        "stepped slice": (clip[10:140:5], list(range(10, 140, 5))),
        "from the end": (clip[-40:-1:3], list(range(110, 149, 3))),
        "backwards from the end": (clip[-1:-60:-7], list(range(149, 90, -7))),
        "past the ends": (clip[-1000:1000:40], list(range(0, 150, 40))),
        "range": (clip.frames_in_range(5, 150, 24), list(range(5, 150, 24))),
        "times": (clip.frames_at_times([0.0, 0.039, 0.04, 5.99]), [0, 0, 1, 149]),
    }
    for name, (got, expected) in cases.items():
        assert [md5(picture) for picture in got] == [oracle[k] for k in expected], name
    assert clip.position == 0  # a batch does not move the iteration


def test_bad_indices_raise(movie):
    clip = corvane.open(movie[0])
    raising = [
        (lambda: clip[[3, 150]], IndexError, "frame 150 is outside -150..149 of"),
        (lambda: clip.get_batch([-151]), IndexError, "frame -151 is outside"),
        (lambda: clip.get_batch(np.array([2 ** 64 - 1], dtype=np.uint64)), IndexError, "frame 18446744073709551615"),
        (lambda: clip.frames_in_range(140, 160), IndexError, "frame 159 is outside 0..149"),
        (lambda: clip.frames_in_range(0, 10, 0), ValueError, "step other than 0"),
        (lambda: clip.frames_at_times([1.0, 6.0]), IndexError, "no frame is shown at 6 s"),
        (lambda: clip.frames_at_times([-0.5]), IndexError, "no frame is shown at -0.5 s"),
        (lambda: clip.get_batch([1.5]), TypeError, "whole numbers"),
        (lambda: clip.get_batch([True]), TypeError, "whole numbers"),
        (lambda: clip.get_batch([[1, 2]]), TypeError, "whole numbers"),
    ]
    for call, kind, text in raising:
        with pytest.raises(kind, match=text):
            call()
    assert clip.get_batch([]).shape == (0, 64, 96, 3)
    assert clip.get_batch([], as_array=False) == []
    assert clip[10:10].shape == (0, 64, 96, 3)


def test_many_more_indices_than_frames_decode_each_frame_once(movie):
    path, oracle = movie
    clip = corvane.open(path)
    indices = (np.arange(20000) * 7919) % 150
    batch = clip.get_batch(indices)
    assert batch.shape[0] == 20000
    first = {}
    for k, picture in zip(indices[:600], batch[:600]):
        first.setdefault(k, md5(picture))
    assert all(first[k] == oracle[k] for k in first) and len(first) == 150
    assert np.array_equal(batch[150:300], batch[0:150])


def test_pictureless_frames_come_as_a_list_only(sound):
    clip = corvane.open(sound("tone.wav", seconds=1.0))
    frames = clip.get_batch([3, 1], as_array=False)
    assert [frame.position for frame in frames] == [3, 1] and frames[0].picture is None
    with pytest.raises(corvane.Error, match="carries no picture"):
        clip.get_batch([3, 1])


def test_several_decoders_give_the_bytes_of_one(movie):
    path, oracle = movie
    indices = list(np.random.default_rng(3).integers(0, 150, 40))
    one = corvane.open(path).get_batch(indices)
    assert np.array_equal(corvane.open(path).get_batch(indices, decoders=3), one)
    assert np.array_equal(corvane.open(path + "?decoders=2")[indices], one)
    with pytest.raises(ValueError, match="decoders"):
        corvane.open(path).get_batch(indices, decoders=-1)


def test_sampled_clips_are_exact_frames_step_apart(movie):
    path, oracle = movie
    clips = corvane.sample_clips(path, clip_length=5, num_clips=6, step=3, seed=11)
    assert clips.shape == (6, 5, 64, 96, 3)
    starts = corvane.clip_starts(150, 5, 6, step=3, seed=11)
    assert starts == sorted(starts) and all(0 <= start <= 150 - 13 for start in starts)
    assert starts == corvane.clip_starts(150, 5, 6, step=3, seed=11)  # the seed decides
    for clip, start in zip(clips, starts):
        assert [md5(picture) for picture in clip] == [oracle[start + 3 * i] for i in range(5)]
    regular = corvane.sample_clips(path, clip_length=2, num_clips=4, step=10, sampling="regular")
    assert corvane.clip_starts(150, 2, 4, step=10, sampling="regular") == [0, 46, 92, 139]
    assert md5(regular[3, 1]) == oracle[149]
    for arguments, text in ((dict(clip_length=16, num_clips=1, step=10), "spans 151 frames; the input has 150"),
                            (dict(clip_length=0, num_clips=1), "clip_length must be"),
                            (dict(clip_length=2, num_clips=1, sampling="even"), "sampling must be one of")):
        with pytest.raises(ValueError, match=text):
            corvane.sample_clips(path, **arguments)
