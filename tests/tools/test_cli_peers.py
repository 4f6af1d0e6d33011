"""corvane against the tools people check it with: info --json against soxi
and ffprobe, copy ranges against sox trim, and the progress bar as a terminal
sees it. Every file is made here by sox or ffmpeg."""
import json
import os
import pty
import select
import subprocess
import time

import pytest

CORVANE = os.path.join(os.environ["CORVANE_BIN_DIR"], "corvane")


def run(*args, cwd):
    return subprocess.run(list(args), cwd=cwd, check=True, capture_output=True, text=True).stdout


def info(path, cwd):
    return json.loads(run(CORVANE, "info", path, "--json", cwd=cwd))


def soxi(flag, path, cwd):
    return run("soxi", flag, path, cwd=cwd).strip()


def ffprobe_stream(path, cwd):
    probe = json.loads(run("ffprobe", "-v", "error", "-of", "json", "-show_streams", "-show_format", path, cwd=cwd))
    return probe["streams"][0], probe["format"]


# name, sox options, our codec, the ffprobe codec, sample format, soxi's bits (None: not PCM)
SOUNDS = [
    ("s16.wav", ["-b", "16"], "pcm", "pcm_s16le", "s16", 16),
    ("s24.flac", ["-b", "24"], "flac", "flac", "s24", 24),
    ("f32.wav", ["-e", "floating-point", "-b", "32"], "pcm", "pcm_f32le", "f32", 32),
    ("u8.wav", ["-e", "unsigned", "-b", "8"], "pcm", "pcm_u8", "u8", 8),
    ("mulaw.au", ["-e", "mu-law"], "ulaw", "pcm_mulaw", None, None),
    ("s16.aiff", ["-b", "16"], "pcm", "pcm_s16be", "s16", 16),
    ("s32.caf", ["-b", "32"], "pcm", "pcm_s32be", "s32", 32),
    ("vorbis.ogg", [], "vorbis", "vorbis", None, None),
]


@pytest.mark.parametrize("name,options,codec,ffprobe_codec,sample_format,bits", SOUNDS)
def test_info_json_agrees_with_soxi_and_ffprobe(tmp_path, name, options, codec, ffprobe_codec, sample_format, bits):
    # 22050 Hz, 3 channels, 31487 samples: 1.42798... s, no whole number of frames.
    run("sox", "-r", "22050", "-n", "-r", "22050", "-c", "3", *options, name, "synth", "31487s", "sine", "440",
        cwd=tmp_path)
    facts = info(name, tmp_path)
    audio = facts["audio"]
    assert facts["plugin"] == "sndfile"
    assert facts["video"] is None
    assert audio["sample_rate"] == int(soxi("-r", name, tmp_path))
    assert audio["channels"] == int(soxi("-c", name, tmp_path))
    assert audio["samples"] == int(soxi("-s", name, tmp_path)) == 31487
    assert facts["duration"] == pytest.approx(float(soxi("-D", name, tmp_path)), abs=5e-7)
    assert facts["duration"] == 31487 / 22050
    if bits is not None:
        assert int(soxi("-b", name, tmp_path)) == bits
    assert audio["sample_format"] == sample_format
    assert audio["codec"] == codec
    stream, container = ffprobe_stream(name, tmp_path)
    assert stream["codec_name"] == ffprobe_codec
    assert int(stream["sample_rate"]) == audio["sample_rate"]
    assert stream["channels"] == audio["channels"]
    assert float(container["duration"]) == pytest.approx(facts["duration"], abs=0.001)
    # Frames at the default 25 fps tile the samples, the last one shorter.
    assert facts["fps"] == "25/1" and facts["frames"] == -(-31487 * 25 // 22050)
    assert facts["properties"]["audio.samples"] == 31487


def test_info_json_of_video_agrees_with_what_the_clip_is(tmp_path):
    facts = info("template:", tmp_path)
    assert facts["plugin"] == "template"
    assert facts["audio"] is None
    assert facts["video"]["width"] == 512 and facts["video"]["height"] == 512
    assert facts["video"]["sar"] == "1/1"
    assert facts["fps"] == "25/1" and facts["fps_value"] == 25
    assert facts["frames"] == 250 and facts["duration"] == 10
    # The clip as ffprobe sees it once copied: as many frames, the same size.
    frames = subprocess.run([CORVANE, "copy", "template:", "template:", "--duration", "0.2"],
                            check=True, capture_output=True).stdout
    probe = subprocess.run(["ffprobe", "-v", "error", "-f", "ppm_pipe", "-of", "json", "-count_frames",
                            "-show_streams", "-"], input=frames, check=True, capture_output=True)
    stream = json.loads(probe.stdout)["streams"][0]
    assert (stream["width"], stream["height"]) == (512, 512)
    assert int(stream["nb_read_frames"]) == 5


def test_plugins_json_lists_reads_and_writes_apart(tmp_path):
    listing = json.loads(run(CORVANE, "plugins", "--json", cwd=tmp_path))
    modules = {module["name"]: module for module in listing["modules"]}
    sndfile = modules["sndfile"]
    # Listed from the manifests alone: nothing was opened to say whether it loads.
    assert sndfile["usable"] is True and sndfile["loads"] is None and sndfile["reason"] is None
    loaded = {module["name"]: module for module in json.loads(run(CORVANE, "plugins", "--long", "--json",
                                                                  cwd=tmp_path))["modules"]}
    assert loaded["sndfile"]["loads"] is True
    assert ".wav" in sndfile["reads"] and ".wav" in sndfile["writes"]
    # libsndfile cannot write MPEG layer II, nor read it without a length: the
    # ffmpeg module takes it.
    assert ".mp2" not in sndfile["reads"] and ".mp2" not in sndfile["writes"]
    assert ".mp2" in modules["ffmpeg"]["reads"]
    assert "0:664c6143" in sndfile["magic"]
    assert modules["template"]["accepts"] == ["template:"]
    assert listing["search_path"]


# corvane's range words, and the sox trim that cuts the same samples (25 fps).
RANGES = [
    (["--start", "1.5", "--duration", "0.75s"], ["trim", "1.5", "0.75"]),
    (["--start", "0:00:01.5", "--to", "2.25"], ["trim", "1.5", "=2.25"]),
    (["--start", "00:01.2345"], ["trim", "1.2345"]),
    (["--to", "1.001"], ["trim", "0", "=1.001"]),
    (["--start", "25f", "--duration", "10f"], ["trim", "1", "0.4"]),
    (["--start", "25f", "--to", "1.7s"], ["trim", "1", "=1.7"]),
    # A bare whole number is seconds, as sox and ffmpeg read it.
    (["--start", "1", "--duration", "1"], ["trim", "1", "1"]),
    (["--start", "1.23s", "--frames", "5"], ["trim", "1.23", "0.2"]),
]


@pytest.mark.parametrize("words,trim", RANGES)
def test_ranges_cut_the_samples_sox_trim_cuts(tmp_path, words, trim):
    run("sox", "-r", "44100", "-n", "-r", "44100", "-c", "2", "-b", "16", "in.wav", "synth", "3", "whitenoise",
        cwd=tmp_path)
    run(CORVANE, "copy", "in.wav", "ours.wav", *words, cwd=tmp_path)
    run("sox", "in.wav", "theirs.wav", *trim, cwd=tmp_path)
    ours = run("soxi", "-s", "ours.wav", cwd=tmp_path)
    assert ours == run("soxi", "-s", "theirs.wav", cwd=tmp_path)
    raw = [subprocess.run(["sox", f, "-t", "raw", "-"], cwd=tmp_path, check=True, capture_output=True).stdout
           for f in ("ours.wav", "theirs.wav")]
    assert raw[0] == raw[1]


def test_progress_bar_shows_media_time_speed_and_time_left_on_a_terminal(tmp_path):
    try:
        controller, terminal = pty.openpty()
    except OSError as error:
        pytest.skip(f"no pseudo-terminal can be made here ({error})")
    try:
        # 3 s of audio at 25 fps: the bar counts media time, not frames.
        run("sox", "-r", "8000", "-n", "-r", "8000", "-c", "1", "in.wav", "synth", "3", "sine", "300", cwd=tmp_path)
        tool = subprocess.Popen([CORVANE, "copy", "in.wav", "out.wav"], cwd=tmp_path, stdout=subprocess.DEVNULL,
                                stderr=terminal)
        os.close(terminal)
        seen = b""
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            ready, _, _ = select.select([controller], [], [], 1)
            if not ready:
                if tool.poll() is not None:
                    break
                continue
            try:
                chunk = os.read(controller, 4096)
            except OSError:  # the terminal closed with the tool
                break
            if not chunk:
                break
            seen += chunk
        assert tool.wait(timeout=30) == 0
    finally:
        os.close(controller)
    text = seen.decode()
    assert "\r[########################]  0:03.00 / 0:03.00  " in text, text
    first = text.split("\r")[1]
    assert first.startswith("[------------------------]  0:00.04 / 0:03.00  "), text
    assert first.rstrip().endswith(" left"), text
    assert "x" in text.split("0:03.00 / 0:03.00")[-1], text
    assert text.endswith("\n") or text.endswith("\r\n")


# container, ffmpeg options, frame rate
MOVIES = [
    ("clip.mp4", ["-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"], "30000/1001"),
    ("clip.mkv", ["-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "flac"], "25/1"),
    ("clip.webm", ["-c:v", "libvpx", "-c:a", "libvorbis"], "24/1"),
]


@pytest.mark.parametrize("name,options,rate", MOVIES)
def test_info_json_of_a_movie_agrees_with_ffprobe(tmp_path, name, options, rate):
    run("ffmpeg", "-v", "error", "-f", "lavfi", "-i", f"testsrc=size=160x90:rate={rate}:duration=1",
        "-f", "lavfi", "-i", "sine=duration=1", *options, "-shortest", name, cwd=tmp_path)
    facts = info(name, tmp_path)
    probe = json.loads(run("ffprobe", "-v", "error", "-of", "json", "-count_frames", "-show_streams", name,
                           cwd=tmp_path))
    video = next(s for s in probe["streams"] if s["codec_type"] == "video")
    audio = next(s for s in probe["streams"] if s["codec_type"] == "audio")
    assert facts["video"]["width"] == video["width"] == 160
    assert facts["video"]["height"] == video["height"] == 90
    assert facts["fps"] == video["r_frame_rate"] == rate
    assert facts["frames"] == int(video["nb_read_frames"])
    assert facts["audio"]["streams"] >= 1
    # What the plug-in tells of codecs and rates must be what ffprobe says.
    if facts["video"]["codec"] is not None:
        assert facts["video"]["codec"] == video["codec_name"]
    if facts["audio"]["codec"] is not None:
        assert facts["audio"]["codec"] == audio["codec_name"]
    if facts["audio"]["sample_rate"] is not None:
        assert facts["audio"]["sample_rate"] == int(audio["sample_rate"])
    if facts["audio"]["channels"] is not None:
        assert facts["audio"]["channels"] == audio["channels"]
