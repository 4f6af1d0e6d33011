"""Pictures upright as the ffmpeg command gives them: the display matrix's
quarter turns and flips applied, frame for frame equal to its autorotated
framemd5, and as stored with ?autorotate=0 (equal to -noautorotate), also
when frames are sought out of order or made on several decoders. Clips are
made here: quarter turns by ffmpeg's rotate tag, flips by writing the track
header's matrix of an MP4 ffmpeg made."""
import hashlib
import json
import struct
import subprocess

import pytest

import corvane

ONE = 0x10000  # 1.0 in the matrix's 16.16
W = 0x40000000  # 1.0 in its 2.30


def run(*args, cwd):
    return subprocess.run(list(args), cwd=cwd, check=True, capture_output=True).stdout


@pytest.fixture(scope="module")
def stored(tmp_path_factory):
    """64x48 H.264 (yuv420p), 20 frames, a keyframe every 4."""
    folder = tmp_path_factory.mktemp("orientation")
    run("ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10:duration=2", "-c:v", "libx264",
        "-pix_fmt", "yuv420p", "-g", "4", "-bf", "2", "stored.mp4", cwd=folder)
    return folder


def with_rotate_tag(folder, degrees):
    name = f"tag{degrees}.mp4"
    run("ffmpeg", "-v", "error", "-y", "-i", "stored.mp4", "-c", "copy", "-metadata:s:v:0", f"rotate={degrees}", name,
        cwd=folder)
    return name


def with_matrix(folder, name, a, b, c, d):
    """The MP4 with its track header's matrix [a b 0; c d 0; 0 0 1] (16.16)."""
    data = bytearray((folder / "stored.mp4").read_bytes())
    at = data.index(b"tkhd") + 44  # past version, flags, times, ids, duration, layer, group, volume
    data[at:at + 36] = struct.pack(">9i", a, b, 0, c, d, 0, 0, 0, W)
    (folder / name).write_bytes(bytes(data))
    return name


def peer_md5s(folder, name, *options):
    out = run("ffmpeg", "-v", "error", *options, "-i", name, "-f", "framemd5", "-pix_fmt", "rgb24", "-", cwd=folder)
    return [line.split(",")[-1].strip() for line in out.decode().splitlines() if line and not line.startswith("#")]


def md5(frame):
    return hashlib.md5(frame.picture.tobytes()).hexdigest()


CLIPS = [  # how it is made, (rotation, flip) as the input tells it, upright size
    (lambda f: with_rotate_tag(f, 90), (270, 0), (48, 64)),
    (lambda f: with_rotate_tag(f, 180), (180, 0), (64, 48)),
    (lambda f: with_rotate_tag(f, 270), (90, 0), (48, 64)),
    (lambda f: with_matrix(f, "hflip.mp4", -ONE, 0, 0, ONE), (0, 1), (64, 48)),
    (lambda f: with_matrix(f, "vflip.mp4", ONE, 0, 0, -ONE), (180, 1), (64, 48)),
    (lambda f: with_matrix(f, "transpose.mp4", 0, ONE, ONE, 0), (90, 1), (48, 64)),
    (lambda f: with_matrix(f, "antitranspose.mp4", 0, -ONE, -ONE, 0), (270, 1), (48, 64)),
]


@pytest.mark.parametrize("make, turn, size", CLIPS)
def test_pictures_are_upright_as_ffmpeg_gives_them_and_stored_when_asked(stored, tool, make, turn, size):
    name = make(stored)
    upright = peer_md5s(stored, name)
    as_stored = peer_md5s(stored, name, "-noautorotate")
    assert upright != as_stored and len(upright) == 20
    clip = corvane.open(str(stored / name))
    facts = clip.properties
    assert (facts["video.rotation"], facts["video.flip"], facts["video.upright"]) == (*turn, 1)
    assert (clip.width, clip.height) == size
    assert [md5(clip[k]) for k in range(len(clip))] == upright
    # Sought out of order, and shared out over decoders: the same pictures.
    order = [13, 2, 19, 7, 0, 8, 15]
    assert [md5(clip[k]) for k in order] == [upright[k] for k in order]
    assert [md5(f) for f in clip.get_batch(order, as_array=False, decoders=3)] == [upright[k] for k in order]
    plain = corvane.open(str(stored / name) + "?autorotate=0")
    assert (plain.width, plain.height) == (64, 48) and plain.properties["video.upright"] == 0
    assert [md5(plain[k]) for k in range(len(plain))] == as_stored
    listing = json.loads(run(tool, "info", "--json", name, cwd=stored))
    assert (listing["video"]["rotation"], listing["video"]["flip"], listing["video"]["upright"]) == (turn[0], bool(turn[1]), True)
    assert (listing["video"]["width"], listing["video"]["height"]) == size


def test_a_shear_is_not_applied_and_says_why(stored, tool):
    name = with_matrix(stored, "shear.mp4", ONE, ONE // 2, 0, ONE)
    clip = corvane.open(str(stored / name))
    assert "not a quarter turn or a flip" in clip.properties["video.orientation_note"]
    assert clip.properties["video.upright"] == 0 and "video.rotation" not in clip.properties
    assert [md5(clip[k]) for k in range(len(clip))] == peer_md5s(stored, name, "-noautorotate")
    assert "as stored: the display matrix is not" in run(tool, "info", name, cwd=stored).decode()


def test_store_writes_the_rotation_asked_as_a_display_matrix(stored, tool):
    run(tool, "copy", "stored.mp4", "turned.mp4?rotate=90", cwd=stored)
    run(tool, "copy", "stored.mp4", "plain.mp4", cwd=stored)
    probed = json.loads(run("ffprobe", "-v", "error", "-show_streams", "-of", "json", "turned.mp4", cwd=stored))
    assert probed["streams"][0]["side_data_list"][0]["rotation"] == -90  # ffprobe counts counterclockwise
    # The pictures are the ones a plain copy encodes; players turn them.
    assert peer_md5s(stored, "turned.mp4", "-noautorotate") == peer_md5s(stored, "plain.mp4")
    turned = peer_md5s(stored, "turned.mp4")
    clockwise = run("ffmpeg", "-v", "error", "-i", "plain.mp4", "-vf", "transpose=clock", "-f", "framemd5",
                    "-pix_fmt", "rgb24", "-", cwd=stored).decode()
    assert turned == [l.split(",")[-1].strip() for l in clockwise.splitlines() if l and not l.startswith("#")]
    with pytest.raises(subprocess.CalledProcessError):
        run(tool, "copy", "stored.mp4", "bad.mp4?rotate=45", cwd=stored)


def test_a_size_asked_is_the_upright_one_scaled_as_ffmpeg_scales_after_turning(stored, tool):
    name = with_matrix(stored, "transpose.mp4", 0, ONE, ONE, 0)
    out = run(tool, "copy", name, "template:", "--size", "24x32", cwd=stored)
    header = b"P6\n24 32\n255\n"
    size = 24 * 32 * 3
    ours = [out[at + len(header):at + len(header) + size] for at in range(0, len(out), len(header) + size)]
    assert all(out[at:at + len(header)] == header for at in range(0, len(out), len(header) + size))
    raw = run("ffmpeg", "-v", "error", "-i", name, "-vf", "scale=24:32", "-pix_fmt", "rgb24", "-f", "rawvideo", "-",
              cwd=stored)
    assert ours == [raw[at:at + size] for at in range(0, len(raw), size)] and len(ours) == 20
