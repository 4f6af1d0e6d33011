"""Inputs and stores: iteration, seeking, properties, context managers."""
import json
import subprocess

import numpy as np
import pytest

import corvane
from conftest import wav_samples


def ppm_frames(stream):
    """Each picture of a stream of binary PPMs, as (height, width, 3) arrays."""
    while True:
        magic = stream.readline()
        if not magic:
            return
        assert magic == b"P6\n"
        width, height = map(int, stream.readline().split())
        assert stream.readline() == b"255\n"
        yield np.frombuffer(stream.read(width * height * 3), np.uint8).reshape(height, width, 3)


@pytest.fixture
def movie(tmp_path):
    """30 frames of H.264 whose 66-pixel rows are padded to 200 bytes."""
    path = tmp_path / "movie.mp4"
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=66x40:r=25:d=1.2", "-c:v", "libx264",
                    "-pix_fmt", "yuv420p", str(path)], check=True)
    return str(path)


@pytest.mark.parametrize("source, frames", [("template:", 250), ("movie", 30)])
def test_iteration_gives_every_frame_the_tool_copies(tool, request, source, frames):
    uri = request.getfixturevalue(source) if source == "movie" else source
    clip = corvane.open(uri)
    copy = subprocess.Popen([tool, "copy", uri, "template:"], stdout=subprocess.PIPE)
    count = 0
    with copy.stdout:
        for frame, expected in zip(clip, ppm_frames(copy.stdout)):
            assert frame.position == count
            assert np.array_equal(frame.picture, expected)
            assert frame.picture.strides[0] == (1536 if source == "template:" else 200)
            count += 1
        assert next(ppm_frames(copy.stdout), None) is None
    assert copy.wait() == 0
    assert count == len(clip) == frames
    assert list(clip) == []  # the iteration ended at the end of the clip


def test_seeking_and_indexing():
    clip = corvane.open("template:")
    assert [frame.position for frame in (clip[0], clip[249], clip[-1], clip[-250])] == [0, 249, 249, 0]
    for index in (250, -251):
        with pytest.raises(IndexError):
            clip[index]
    clip.seek(245)
    assert clip.position == 245
    assert [frame.position for frame in clip] == [245, 246, 247, 248, 249]
    clip.seek_time(2.5)
    assert clip.position == 62 and next(iter(clip)).pts == pytest.approx(62 / 25)
    clip.seek(10_000)  # clamped to the last frame, as the input does
    assert [frame.position for frame in clip] == [249]
    clip.seek(-3)
    assert clip.position == 0


@pytest.mark.parametrize("uri, expected", [
    ("template:", dict(fps=25.0, frames=250, duration=10.0, width=512, height=512, sar=(1, 1),
                       has_video=True, has_audio=False)),
    ("{sound}?fps=50", dict(fps=50.0, frames=25, duration=0.5, has_video=False, has_audio=True, module="sndfile")),
])
def test_input_properties(sound, uri, expected):
    clip = corvane.open(uri.format(sound=sound("half.wav", seconds=0.5)))
    for name, value in expected.items():
        assert getattr(clip, name) == value, name
    assert len(clip) == expected["frames"]
    if clip.has_audio:
        facts = clip.properties
        assert (facts["container"], facts["audio.sample_rate"], facts["audio.channels"], facts["audio.samples"]) == \
            ("wav", 8000, 2, 4000)


def test_closed_input_refuses_calls_and_its_arrays_stay_valid():
    with corvane.open("template:") as clip:
        picture = clip[125].picture
    with pytest.raises(ValueError, match="closed"):
        len(clip)
    with pytest.raises(ValueError, match="closed"):
        clip[0]
    assert (picture == 127).all()


def test_frames_made_from_arrays_are_stored(tmp_path):
    tone = (np.sin(np.arange(4000) / 5) * 20000).astype(np.int16).reshape(2000, 2)
    frames = [corvane.Frame(audio=tone[start:start + 500], rate=8000, position=index)
              for index, start in enumerate(range(0, 2000, 500))]
    target = tmp_path / "made.wav"
    with corvane.store(target, frames[0]) as out:
        assert all(out.push(frame) for frame in frames)
    assert np.array_equal(wav_samples(target), tone)
    with pytest.raises(ValueError, match="closed"):
        out.push(frames[0])


def test_store_without_sample_frame_and_frame_properties(tmp_path):
    frame = corvane.Frame(audio=np.zeros((80, 1), np.int16), rate=16000, pts=1.5, position=3, duration=0.005,
                          sar=(4, 3))
    assert (frame.pts, frame.position, frame.duration, frame.sar, frame.rate) == (1.5, 3, 0.005, (4, 3), 16000)
    assert frame.picture is None and frame.pixel_format is None
    frame.position = 7
    assert frame.position == 7 and "position=7" in repr(frame)
    target = tmp_path / "late.wav"
    out = corvane.store(str(target))
    out.push(frame)
    out.complete()
    out.close()
    assert wav_samples(target).shape == (80, 1)


TIMED_CLIPS = [
    # Matroska rounds to the millisecond; the sound outlasts the pictures.
    ("sound.mkv", ["-f", "lavfi", "-i", "testsrc2=s=64x48:r=30:d=2", "-f", "lavfi", "-i",
                   "sine=r=48000:d=2.5", "-c:v", "libx264", "-c:a", "aac"]),
    # A variable rate: 20 frames at 25 a second, then every third.
    ("variable.mkv", ["-f", "lavfi", "-i", "testsrc2=s=64x48:r=25:d=4", "-vf", r"select='lt(n\,20)+not(mod(n\,3))'",
                      "-fps_mode", "passthrough", "-c:v", "libx264"]),
]


@pytest.mark.parametrize("name, making", TIMED_CLIPS)
def test_duration_is_the_one_ffprobe_and_the_tool_give(tool, tmp_path, name, making):
    path = str(tmp_path / name)
    subprocess.run(["ffmpeg", "-v", "error", *making, path], check=True)
    probed = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path],
                            check=True, capture_output=True, text=True).stdout
    listed = subprocess.run([tool, "info", path, "--json"], check=True, capture_output=True, text=True).stdout
    assert corvane.open(path).duration == pytest.approx(float(probed), abs=0.001)
    assert corvane.open(path).duration == pytest.approx(json.loads(listed)["duration"], abs=1e-9)


def probed_video(path):
    """ffprobe's rate, counted frames, container duration and each picture's time of the first video stream."""
    def ask(*entries):
        return subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", *entries, "-of", "json", path],
                              check=True, capture_output=True, text=True).stdout
    facts = json.loads(ask("-count_frames", "-show_entries", "stream=avg_frame_rate,nb_read_frames",
                           "-show_entries", "format=duration"))
    numerator, denominator = map(int, facts["streams"][0]["avg_frame_rate"].split("/"))
    times = [float(f["pts_time"]) for f in json.loads(ask("-show_entries", "frame=pts_time"))["frames"]]
    return (numerator / denominator, int(facts["streams"][0]["nb_read_frames"]), float(facts["format"]["duration"]),
            [t - times[0] for t in times])


@pytest.mark.parametrize("name, making", TIMED_CLIPS + [
    # Every third frame at 25 a second first: the first frame lasts three.
    ("sparse_first.mkv", ["-f", "lavfi", "-i", "testsrc2=s=64x48:r=25:d=4", "-vf",
                          r"select='gte(n\,60)+not(mod(n\,3))'", "-fps_mode", "passthrough", "-c:v", "libx264"]),
])
def test_copies_made_in_python_keep_rate_duration_and_frame_times(tmp_path, name, making):
    """A store made from the input's store_sample takes the input's rate, as the tool's copy does, whatever
    the first frame's own (rounded) length: 30 fps from Matroska stays 30, not 1000/33."""
    import corvane.batch

    source, target = str(tmp_path / name), str(tmp_path / (name + ".mp4"))
    subprocess.run(["ffmpeg", "-v", "error", *making, source], check=True)
    corvane.batch.convert_file(source, target)
    rate, frames, duration, times = probed_video(source)
    copied_rate, copied_frames, copied_duration, copied_times = probed_video(target)
    clip = corvane.open(source)
    assert copied_frames == frames == len(clip)
    if name != "sound.mkv":
        assert copied_times == pytest.approx(times, abs=0.0011)
    else:
        assert copied_rate == clip.fps == 30
    assert copied_duration == pytest.approx(clip.duration, abs=1 / clip.fps)


def empty_wav(path):
    import wave
    with wave.open(str(path), "wb") as writer:
        writer.setnchannels(1)
        writer.setsampwidth(2)
        writer.setframerate(8000)
    return str(path)


@pytest.mark.parametrize("make, seek, position", [
    (lambda d: "template:", lambda c: c.seek(2 ** 31), 249),
    (lambda d: "template:", lambda c: c.seek(2 ** 100), 249),
    (lambda d: "template:", lambda c: c.seek(-2 ** 40), 0),
    (lambda d: "template:", lambda c: c.seek_time(float("inf")), 249),
    (lambda d: "template:", lambda c: c.seek_time(-float("inf")), 0),
    (lambda d: "template:", lambda c: c.seek_time(2.5), 62),
    (empty_wav, lambda c: c.seek(5), -1),
    (empty_wav, lambda c: c.seek(-5), 0),
])
def test_seeks_clamp_as_inputs_do_whatever_the_number(tmp_path, make, seek, position):
    clip = corvane.open(make(tmp_path / "empty.wav"))
    seek(clip)
    assert clip.position == position
    # Iteration goes on from there, and an input without frames yields none.
    assert len(list(clip)) == (len(clip) - position if len(clip) else 0)


def test_indices_past_the_end_and_nan_are_refused(tmp_path):
    clip = corvane.open("template:")
    for index in (250, -251, 2 ** 40, -2 ** 40, 2 ** 100):
        with pytest.raises(IndexError, match="outside -250..249"):
            clip[index]
    with pytest.raises(ValueError, match="nan"):
        clip.seek_time(float("nan"))
    with pytest.raises(IndexError):
        corvane.open(empty_wav(tmp_path / "empty.wav"))[0]


def test_every_fetch_gives_a_picture_of_its_own(tmp_path):
    corvane.save_image(str(tmp_path / "still.png"), np.full((4, 6, 3), 10, np.uint8))
    for number in range(3):
        corvane.save_image(str(tmp_path / ("%02d.png" % number)), np.full((4, 6, 3), 10 + number, np.uint8))
    for uri in (str(tmp_path / "still.png"), str(tmp_path / "%02d.png"), "template:"):
        clip = corvane.open(uri)
        first = clip[0].picture
        before = first.copy()
        first[:] = 77
        assert np.array_equal(clip[0].picture, before), uri
        assert np.array_equal(next(iter(clip)).picture, before), uri


def test_str_names_with_surrogate_escapes_reach_the_file_as_their_bytes(tmp_path, sound):
    import os
    raw = os.fsencode(str(tmp_path)) + b"/caf\xe9"
    sound("source.wav")
    os.rename(tmp_path / "source.wav", raw + b".wav")
    corvane.save_image(raw + b".png", np.full((2, 3, 3), 5, np.uint8))
    names = sorted(name for name in os.listdir(tmp_path) if name.startswith("caf"))
    assert names == ["caf\udce9.png", "caf\udce9.wav"]  # what Python gives for such names
    paths = [str(tmp_path / name) for name in names]
    assert corvane.load_image(paths[0]).shape[:2] == (2, 3)
    assert len(corvane.open(paths[1])) > 0
    assert len(corvane.open(tmp_path / names[1])) > 0  # pathlib too
    corvane.save_image(str(tmp_path / "\udce9t\udce9.png"), np.zeros((2, 2, 3), np.uint8))
    assert os.path.exists(os.fsencode(str(tmp_path)) + b"/\xe9t\xe9.png")


@pytest.fixture
def two_tracks(tmp_path):
    """A movie with an English tone (44.1 kHz) and French noise (48 kHz) as its two audio streams."""
    path = tmp_path / "two tracks.mkv"
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=64x48:r=25:d=0.6", "-f", "lavfi",
                    "-i", "sine=sample_rate=44100:d=0.6", "-f", "lavfi", "-i", "anoisesrc=seed=1:sample_rate=48000:d=0.4",
                    "-map", "0", "-map", "1", "-map", "2", "-c:v", "libx264", "-c:a", "flac",
                    "-metadata:s:a:0", "language=eng", "-metadata:s:a:1", "language=fra", str(path)], check=True)
    return str(path)


@pytest.mark.parametrize("keywords, rate", [({}, 44100), ({"audio": 1}, 48000), ({"audio": "lang:fra"}, 48000),
                                            ({"audio": 0, "video": "none"}, 44100)])
def test_open_chooses_the_audio_stream(two_tracks, keywords, rate):
    media = corvane.open(two_tracks, **keywords)
    assert media.properties["audio.sample_rate"] == rate
    assert media.properties[f"stream.{2 if rate == 48000 else 1}.read"] == 1
    assert media.has_video == ("video" not in keywords)


@pytest.mark.parametrize("keywords, error, reason", [
    ({"audio": 2}, corvane.Error, "the file has 2 audio streams"),
    ({"audio": "lang:deu"}, corvane.Error, "no audio stream has that language"),
    ({"audio": 1.5}, TypeError, "a stream number"),
])
def test_open_refuses_a_stream_the_file_lacks(two_tracks, keywords, error, reason):
    with pytest.raises(error, match=reason):
        corvane.open(two_tracks, **keywords)


def test_a_uri_that_chooses_already_is_not_chosen_twice(two_tracks):
    with pytest.raises(ValueError, match="chooses its audio stream already"):
        corvane.open(two_tracks + "?audio=0", audio=1)


def test_info_lists_every_stream(tool, two_tracks):
    listing = json.loads(subprocess.run([tool, "info", "--json", two_tracks + "?audio=lang:fra"], check=True,
                                        capture_output=True, text=True).stdout)
    streams = listing["streams"]
    assert [(s["index"], s["kind"], s["number"], s["language"], s["read"]) for s in streams] == [
        (0, "video", 0, None, True), (1, "audio", 0, "eng", False), (2, "audio", 1, "fra", True)]
    assert streams[0]["frames"] == 15
    assert [s["sample_rate"] for s in streams[1:]] == [44100, 48000]
    assert listing["audio"]["sample_rate"] == 48000


def test_tags_and_chapters_and_a_store_that_copies_them(tmp_path):
    (tmp_path / "meta.txt").write_text(";FFMETADATA1\ntitle=Caf\u00e9\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=250\n"
                                       "title=One\n")
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=duration=0.5", "-i", "meta.txt",
                    "-map_metadata", "1", "-map_chapters", "1", "-metadata:s:a:0", "language=fra", "s.mka"],
                   cwd=tmp_path, check=True)
    with corvane.open(str(tmp_path / "s.mka")) as clip:
        assert clip.tags["container"]["title"] == "Caf\u00e9"
        assert clip.tags["audio"]["language"] == "fra" and clip.tags["video"] == {}
        assert clip.chapters == [{"start": 0.0, "end": 0.25, "title": "One"}]
        assert clip.properties["tag.title"] == "Caf\u00e9"
        out = corvane.store(str(tmp_path / "copy.mka?artist=Me"), clip[0])
        # A store that changes the frames on the way passes the tags on.
        resampled = corvane.store(str(tmp_path / "resampled.mka"), clip[0], rate=22050)
        resampled.copy_tags(clip)
        resampled.push(clip[0])
        resampled.complete()
        resampled.close()
        out.copy_tags(clip)
        for frame in clip:
            out.push(frame)
        with pytest.raises(corvane.Error, match="tags"):
            out.copy_tags(clip)
        out.complete()
        out.close()
    probed = json.loads(subprocess.run(["ffprobe", "-v", "error", "-show_format", "-show_chapters", "-of", "json",
                                        str(tmp_path / "copy.mka")], check=True, capture_output=True).stdout)
    assert probed["format"]["tags"]["title"] == "Caf\u00e9" and probed["format"]["tags"]["ARTIST"] == "Me"
    assert [c["tags"]["title"] for c in probed["chapters"]] == ["One"]
    with corvane.open(str(tmp_path / "resampled.mka")) as clip, corvane.open(str(tmp_path / "s.mka"), rate=8000) as changed:
        assert clip.tags["container"]["title"] == "Caf\u00e9"
        assert changed.tags["container"]["title"] == "Caf\u00e9"
        assert changed.chapters == [{"start": 0.0, "end": 0.25, "title": "One"}]
