"""corvane copy keeps the depth a file holds: each round trip checked against
the peer people would check it with (sox, ffmpeg). Every file is made here."""
import os
import struct
import subprocess

import pytest

CORVANE = os.path.join(os.environ["CORVANE_BIN_DIR"], "corvane")


def run(*args, cwd):
    return subprocess.run(list(args), cwd=cwd, check=True, capture_output=True).stdout


def corvane(*args, cwd):
    return run(CORVANE, *args, cwd=cwd)


def sox_samples(path, cwd):
    """The samples as sox reads them, at the file's own depth, as raw bytes."""
    return run("sox", "-D", path, "-t", "raw", "-", cwd=cwd)


def ffmpeg_floats(path, cwd):
    return run("ffmpeg", "-v", "error", "-i", path, "-f", "f32le", "-", cwd=cwd)


def soxi(flag, path, cwd):
    return run("soxi", flag, path, cwd=cwd).decode().strip()


def test_24_bit_flac_to_wav_to_flac_is_bit_exact_against_sox(tmp_path):
    run("sox", "-n", "-b", "24", "-r", "96000", "-c", "2", "song24.flac", "synth", "1.3", "sine", "440",
        "sine", "660", "gain", "-1", cwd=tmp_path)
    corvane("copy", "song24.flac", "song.wav", cwd=tmp_path)
    run("sox", "song24.flac", "sox.wav", cwd=tmp_path)
    assert soxi("-b", "song.wav", tmp_path) == "24"
    assert soxi("-e", "song.wav", tmp_path) == soxi("-e", "sox.wav", tmp_path) == "Signed Integer PCM"
    assert sox_samples("song.wav", tmp_path) == sox_samples("sox.wav", tmp_path) == sox_samples("song24.flac", tmp_path)
    corvane("copy", "song.wav", "back.flac", cwd=tmp_path)
    assert soxi("-b", "back.flac", tmp_path) == "24"
    assert sox_samples("back.flac", tmp_path) == sox_samples("song24.flac", tmp_path)


def test_float_wav_stays_float_bit_for_bit_past_full_scale(tmp_path):
    # Values past full scale, NaN and infinity, written as they are by ffmpeg.
    values = [0.0, 0.5, -0.5, 1.0, -1.0, 1.75, -3.5, 1e-30, float("inf"), float("-inf")]
    values += [((i * 7919) % 2001 - 1000) / 613.0 for i in range(4000)]
    raw = struct.pack("<%df" % len(values), *values) + struct.pack("<I", 0x7fc00001)
    (tmp_path / "in.f32").write_bytes(raw)
    run("ffmpeg", "-v", "error", "-f", "f32le", "-ar", "48000", "-ac", "1", "-i", "in.f32", "-c:a", "pcm_f32le",
        "float.wav", cwd=tmp_path)
    corvane("copy", "float.wav", "copy.wav", cwd=tmp_path)
    assert soxi("-e", "copy.wav", tmp_path) == "Floating Point PCM"
    assert ffmpeg_floats("copy.wav", tmp_path) == ffmpeg_floats("float.wav", tmp_path) == raw


def test_aac_to_wav_is_float_equal_to_ffmpegs_pcm_f32le(tmp_path):
    run("ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1.5:sample_rate=44100",
        "-ac", "2", "-c:a", "aac", "tone.m4a", cwd=tmp_path)
    corvane("copy", "tone.m4a", "tone.wav", cwd=tmp_path)
    run("ffmpeg", "-v", "error", "-i", "tone.m4a", "-c:a", "pcm_f32le", "ffmpeg.wav", cwd=tmp_path)
    assert soxi("-e", "tone.wav", tmp_path) == "Floating Point PCM"
    ours, theirs = ffmpeg_floats("tone.wav", tmp_path), ffmpeg_floats("ffmpeg.wav", tmp_path)
    # ffmpeg keeps the encoder's padding after the stream's declared end; the
    # samples before it are the same floats.
    assert len(ours) == 66150 * 2 * 4
    assert ours == theirs[:len(ours)]


@pytest.mark.parametrize("query,bits,encoding", [
    ("?bits=16", "16", "Signed Integer PCM"),
    ("?bits=24", "24", "Signed Integer PCM"),
    ("?bits=32", "32", "Signed Integer PCM"),
    ("?bits=float", "32", "Floating Point PCM"),
])
def test_bits_choose_the_depth_and_narrowing_rounds_as_sox_does(tmp_path, query, bits, encoding):
    run("sox", "-n", "-b", "24", "-r", "48000", "-c", "1", "in24.wav", "synth", "0.5", "sine", "300", cwd=tmp_path)
    corvane("copy", "in24.wav", "out.wav" + query, cwd=tmp_path)
    assert soxi("-b", "out.wav", tmp_path) == bits
    assert soxi("-e", "out.wav", tmp_path) == encoding
    sox_args = ["-e", "floating-point"] if bits == "32" and "float" in query else ["-e", "signed"]
    run("sox", "-D", "in24.wav", "-b", bits, *sox_args, "sox.wav", cwd=tmp_path)
    assert sox_samples("out.wav", tmp_path) == sox_samples("sox.wav", tmp_path)


def test_sample_parameter_asks_for_a_depth_and_bad_values_are_refused(tmp_path):
    run("sox", "-n", "-b", "24", "-r", "48000", "-c", "1", "in24.flac", "synth", "0.2", "sine", "300", cwd=tmp_path)
    corvane("copy", "in24.flac?sample=pcm16", "out16.wav", cwd=tmp_path)
    assert soxi("-b", "out16.wav", tmp_path) == "16"
    for uri, words in [("in24.flac?sample=pcm24", b"sample=pcm24 is none of native, pcm16, pcm32 or float32"),
                       ("in24.flac?sample=float", b"sample=float is none of native, pcm16, pcm32 or float32")]:
        failed = subprocess.run([CORVANE, "info", uri], cwd=tmp_path, capture_output=True)
        assert failed.returncode == 1 and words in failed.stderr, failed.stderr
    failed = subprocess.run([CORVANE, "copy", "in24.flac", "out.wav?bits=20"], cwd=tmp_path, capture_output=True)
    assert failed.returncode == 1 and b"bits=20 is none of 16, 24, 32 or float" in failed.stderr, failed.stderr
    assert not (tmp_path / "out.wav").exists()


def ffmpeg_ints(path, cwd):
    return run("ffmpeg", "-v", "error", "-i", path, "-f", "s32le", "-", cwd=cwd)


def test_ffmpeg_module_reads_and_writes_24_bits_through_the_codec(tmp_path):
    run("sox", "-n", "-b", "24", "-r", "48000", "-c", "2", "song24.flac", "synth", "0.7", "sine", "440",
        "sine", "550", cwd=tmp_path)
    # Written by the ffmpeg module (FLAC in Matroska, given s32 of 24 bits) ...
    corvane("copy", "song24.flac", "song.mka?acodec=flac", cwd=tmp_path)
    probe = run("ffprobe", "-v", "error", "-show_entries", "stream=codec_name,sample_fmt,bits_per_raw_sample",
                "-of", "csv=p=0", "song.mka", cwd=tmp_path).decode().strip()
    assert probe == "flac,s32,24"
    assert ffmpeg_ints("song.mka", tmp_path) == ffmpeg_ints("song24.flac", tmp_path)
    # ... and read by it at the decoder's own depth.
    facts = corvane("info", "song.mka", cwd=tmp_path).decode()
    assert "ffmpeg" in facts
    corvane("copy", "song.mka", "back.wav", cwd=tmp_path)
    assert soxi("-b", "back.wav", tmp_path) == "24"
    assert sox_samples("back.wav", tmp_path) == sox_samples("song24.flac", tmp_path)


@pytest.mark.parametrize("encoding, bits, codec", [
    ("signed-integer", "24", "pcm_s24le"), ("signed-integer", "32", "pcm_s32le"), ("floating-point", "32", "pcm_f32le"),
    ("signed-integer", "16", "pcm_s16le")])
def test_ffmpeg_module_picks_the_pcm_codec_of_the_sound_s_depth(tmp_path, encoding, bits, codec):
    # A WAV file named for libavformat's muxer, so the ffmpeg module writes it.
    run("sox", "-n", "-e", encoding, "-b", bits, "-r", "48000", "-c", "2", "deep.wav", "synth", "0.3", "sine", "440",
        "gain", "-3", cwd=tmp_path)
    corvane("copy", "deep.wav", "out.wav?format=wav", cwd=tmp_path)
    probe = run("ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", "out.wav",
                cwd=tmp_path).decode().strip()
    assert probe == codec
    read = ffmpeg_floats if encoding == "floating-point" else ffmpeg_ints
    assert read("out.wav", tmp_path) == read("deep.wav", tmp_path)


def magick(*args, cwd):
    return subprocess.run(list(args), cwd=cwd, capture_output=True, text=True)


def test_16_bit_png_to_tiff_to_png_is_exact(tmp_path):
    run("convert", "-size", "67x41", "gradient:#ff0000-#0010ff", "-depth", "16", "-alpha", "set", "-channel", "A",
        "-fx", "(i+j)/108", "+channel", "a16.png", cwd=tmp_path)
    corvane("image", "a16.png", "--out", "b.tif", cwd=tmp_path)
    corvane("image", "b.tif", "--out", "c.png", cwd=tmp_path)
    for name in ("b.tif", "c.png"):
        assert run("identify", "-format", "%z %A", name, cwd=tmp_path).decode() in ("16 Blend", "16 True")
        measured = magick("compare", "-metric", "AE", "a16.png", name, "null:", cwd=tmp_path)
        assert measured.stderr.strip() == "0", (name, measured.stderr)
    described = corvane("info", "a16.png", cwd=tmp_path).decode()
    assert "png, rgba64, read as r16g16b16a16" in described
    # Asked for the 8-bit form, a library caller's default.
    assert b"format        b8g8r8a8" in corvane("image", "a16.png?pixel=default", cwd=tmp_path)


def exr_rgba_half(tmp_path):
    run("oiiotool", "--pattern", "fill:topleft=1,0,0,1:topright=0,1,0,0.5:bottomleft=0,0,1,0.25:bottomright=1,1,1,0",
        "96x64", "4", "--premult", "-d", "half", "-o", "a.exr", cwd=tmp_path)


def test_exr_rgba_half_to_exr_is_exact(tmp_path):
    exr_rgba_half(tmp_path)
    corvane("image", "a.exr", "--out", "b.exr?type=half", cwd=tmp_path)
    assert "4 channel, half openexr" in run("oiiotool", "--info", "b.exr", cwd=tmp_path).decode()
    diff = subprocess.run(["oiiotool", "--diff", "a.exr", "b.exr"], cwd=tmp_path, capture_output=True, text=True)
    assert diff.returncode == 0 and "PASS" in diff.stdout, diff.stdout
    assert "exr, rgba half, read as r32g32b32a32f" in corvane("info", "a.exr", cwd=tmp_path).decode()


def test_exr_rgba_to_png_keeps_alpha_straight_within_one_of_oiiotool(tmp_path):
    exr_rgba_half(tmp_path)
    corvane("image", "a.exr", "--out", "a.png", cwd=tmp_path)
    run("oiiotool", "a.exr", "--unpremult", "-d", "uint8", "-o", "ref.png", cwd=tmp_path)
    assert run("identify", "-format", "%[channels]", "a.png", cwd=tmp_path).decode() == "srgba"
    measured = magick("compare", "-metric", "PAE", "a.png", "ref.png", "null:", cwd=tmp_path)
    normalised = float(measured.stderr.split("(")[1].rstrip(")"))
    assert normalised <= 1.0 / 255 + 1e-6, measured.stderr


def test_info_says_the_files_format_and_what_it_is_read_as(tmp_path):
    run("convert", "-size", "30x20", "xc:gray50", "-depth", "8", "-type", "Grayscale", "grey.tif", cwd=tmp_path)
    run("convert", "-size", "30x20", "xc:gray50", "-depth", "8", "grey.pgm", cwd=tmp_path)
    for name in ("grey.tif", "grey.pgm"):
        assert "gray, read as b8g8r8a8" in corvane("info", name, cwd=tmp_path).decode(), name
