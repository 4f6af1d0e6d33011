"""Pictures and audio as NumPy views: shared bytes, lifetime, shapes and strides."""
import gc
import subprocess

import numpy as np
import pytest

import corvane
from conftest import wav_samples


def level(position):
    """The grey level of a template frame."""
    return int(position / 250 * 255.0) & 0xFF


def test_picture_and_audio_arrays_are_views_of_the_frame(sound, tmp_path):
    frame = corvane.open("template:")[10]
    first, second = frame.picture, frame.picture
    assert np.shares_memory(first, second)
    first[0, 0] = (1, 2, 3)
    assert second[0, 0].tolist() == [1, 2, 3]

    # A write through the audio view reaches the block the store writes.
    clip = corvane.open(sound("tone.wav", channels=2))
    frame = clip[0]
    samples = frame.audio
    assert np.shares_memory(samples, frame.audio)
    samples[:] = 1234
    target = tmp_path / "written.wav"
    with corvane.store(str(target), frame) as out:
        out.push(frame)
    assert (wav_samples(target) == 1234).all()


def test_arrays_outlive_their_input_and_frame(sound):
    clip = corvane.open("template:")
    picture = clip[200].picture
    region = picture[100:200, 50:60]
    samples = corvane.open(sound("a.wav"))[1].audio
    expected_samples = samples.copy()
    del clip
    gc.collect()
    # Freed buffers would go back to the pool and be handed to these frames.
    others = [frame.picture for frame in corvane.open("template:")]
    more_audio = [frame.audio for frame in corvane.open(sound("b.wav", frequency=1000))]
    assert (picture == level(200)).all() and (region == level(200)).all()
    assert (samples == expected_samples).all()
    del others, more_audio, picture
    gc.collect()
    assert (region == level(200)).all()


# dtype, shape given, pixel format made, strides of the picture's rows (pitch is 4-byte aligned)
formats = [
    ("uint8", (3, 5), "l8", (8, 1, 1)),
    ("uint8", (3, 5, 1), "l8", (8, 1, 1)),
    ("uint8", (3, 5, 3), "r8g8b8", (16, 3, 1)),
    ("uint8", (3, 5, 4), "b8g8r8a8", (20, 4, 1)),
    ("float32", (3, 5, 3), "r32g32b32f", (64, 12, 4)),
    ("uint8", (2, 4, 3), "r8g8b8", (12, 3, 1)),
    ("uint16", (3, 5, 4), "r16g16b16a16", (40, 8, 2)),
    ("float32", (3, 5, 4), "r32g32b32a32f", (80, 16, 4)),
]


@pytest.mark.parametrize("dtype, shape, pixel_format, strides", formats)
def test_arrays_become_pictures_of_each_format(dtype, shape, pixel_format, strides):
    source = (np.arange(np.prod(shape)) % 251).astype(dtype).reshape(shape)
    frame = corvane.Frame(picture=source)
    view = frame.picture
    assert frame.pixel_format == pixel_format
    assert view.dtype == np.dtype(dtype)
    assert view.shape == shape[:2] + ((shape[2],) if len(shape) == 3 else (1,))
    assert view.strides == strides
    assert (view.reshape(source.shape) == source).all()
    # Copied once: the frame keeps its own bytes.
    assert not np.shares_memory(view, source)
    source[...] = 0
    assert view.any()


def test_strided_arrays_are_copied_element_by_element():
    base = np.arange(6 * 10 * 4, dtype=np.uint8).reshape(6, 10, 4)
    for source in (base[::2, ::3, :3], base[:, ::-1, 1:], base.transpose(1, 0, 2)[:, :, :3]):
        assert (corvane.Frame(picture=source).picture == source).all()
    audio = np.arange(40, dtype=np.int16).reshape(10, 4)[::2, 1:3]
    assert (corvane.Frame(audio=audio, rate=8000).audio == audio).all()


@pytest.mark.parametrize("array", [
    np.zeros((3, 5, 2), np.uint8),
    np.zeros((3, 5, 3), np.float64),
    np.zeros((3, 5, 1), np.float32),
    np.zeros((3,), np.uint8),
    np.zeros((3, 5, 3), np.uint16),
], ids=lambda a: f"{a.dtype}{a.shape}")
def test_arrays_of_no_pixel_format_raise_value_error(array):
    with pytest.raises(ValueError, match="a picture is"):
        corvane.Frame(picture=array)


@pytest.mark.parametrize("array, rate", [
    (np.zeros((4, 2), np.float64), 8000),
    (np.zeros((4, 2), np.uint16), 8000),
    (np.zeros((4, 2, 1), np.int16), 8000),
    (np.zeros((4, 0), np.int16), 8000),
    (np.zeros((4, 2), np.int16), 0),
    (np.zeros((4, 2), np.int16), -5),
])
def test_audio_arrays_that_do_not_fit_raise_value_error(array, rate):
    with pytest.raises(ValueError):
        corvane.Frame(audio=array, rate=rate)


def test_audio_is_int16_samples_by_channels(sound):
    path = sound("mono.wav", channels=1, seconds=0.25, rate=8000)
    clip = corvane.open(path)
    blocks = [frame.audio for frame in clip]
    assert all(block.dtype == np.int16 and block.shape[1] == 1 for block in blocks)
    assert blocks[0].shape == (320, 1) and blocks[0].strides == (2, 2)
    assert (np.concatenate(blocks) == wav_samples(path)).all()
    mono = corvane.Frame(audio=np.arange(5, dtype=np.int16), rate=8000)
    assert mono.audio.shape == (5, 1) and mono.rate == 8000


def test_loaded_pictures_of_each_format(tmp_path):
    # l8: a 7-voxel falloff volume, rows padded to 8 bytes.
    volume = corvane.load_image("7.falloff")
    assert volume.shape == (7, 7, 7, 1) and volume.dtype == np.uint8 and volume.strides == (56, 8, 1, 1)
    assert volume[0, 0, 0, 0] == 255 and volume[6, 6, 6, 0] == 0
    # The same bytes when the image library shares a load out over threads.
    one_thread = corvane.load_image("200.falloff")
    corvane.set_threads(4)
    try:
        assert corvane.threads() == 4 and np.array_equal(corvane.load_image("200.falloff"), one_thread)
    finally:
        corvane.set_threads(1)

    # b8g8r8a8 through Qt, and r32g32b32f from a Radiance file, as ImageMagick writes them.
    png, hdr = tmp_path / "red.png", tmp_path / "red.hdr"
    subprocess.run(["convert", "-size", "5x3", "xc:#ff8000", str(png)], check=True)
    subprocess.run(["convert", "-size", "5x3", "xc:#ff0000", str(hdr)], check=True)
    bgra = corvane.load_image(str(png))
    assert bgra.shape == (3, 5, 4) and bgra.dtype == np.uint8 and bgra.strides == (20, 4, 1)
    assert (bgra == (0, 128, 255, 255)).all()
    floats = corvane.load_image(hdr)
    assert floats.shape == (3, 5, 3) and floats.dtype == np.float32 and floats.strides == (64, 12, 4)
    assert np.allclose(floats, (1.0, 0.0, 0.0))


def test_saved_pictures_read_back(tmp_path):
    colours = (np.arange(3 * 5 * 3) * 17 % 256).astype(np.uint8).reshape(3, 5, 3)
    corvane.save_image(tmp_path / "saved.ppm", colours)
    raw = subprocess.run(["convert", str(tmp_path / "saved.ppm"), "rgb:-"], capture_output=True, check=True).stdout
    assert np.array_equal(np.frombuffer(raw, np.uint8).reshape(3, 5, 3), colours)
    light = np.linspace(0.125, 4.0, 3 * 5 * 3, dtype=np.float32).reshape(3, 5, 3)
    corvane.save_image(str(tmp_path / "saved.hdr"), light[:, ::-1])
    assert np.allclose(corvane.load_image(tmp_path / "saved.hdr"), light[:, ::-1], rtol=1 / 128)


@pytest.mark.parametrize("dtype", ["int16", "int32", "float32"])
def test_audio_of_each_depth_is_pushed_and_read_back_in_its_dtype(tmp_path, dtype):
    values = (np.arange(4000) % 200 - 100).reshape(-1, 2)
    scale = {"int16": 300, "int32": 300 << 16, "float32": 1 / 128}[dtype]
    samples = (values * scale).astype(dtype)
    target = tmp_path / "deep.wav"
    with corvane.store(str(target)) as out:
        out.push(corvane.Frame(audio=samples, rate=8000))
    read = np.concatenate([frame.audio for frame in corvane.open(str(target) + "?sample=native")])
    assert read.dtype == np.dtype(dtype)
    assert (read == samples).all()
