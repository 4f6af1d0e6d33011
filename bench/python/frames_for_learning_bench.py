"""Frames for learning: random access in batches, opening long files, and the
memory an open costs; corvane against its peers in one run.

    PYTHONPATH=build/python /usr/bin/python3 bench/python/frames_for_learning_bench.py [MEDIA_DIR]

The media are made here by the ffmpeg command (in MEDIA_DIR, kept for the
next run, or a temporary directory): a 1080p H.264 clip with GOPs of 250,
a 2-hour 720p MP4 and a 10-hour Opus file (the long ones made from a short
piece repeated by stream copy, so they take seconds to make).

(a) 100 seeded random frames of the 1080p clip: get_batch with one decoder
    and with 8, our single clip[k] calls, OpenCV's CAP_PROP_POS_FRAMES, PyAV
    seek + decode per frame, and decord-style sorted access written with
    PyAV (indices sorted, each GOP decoded once, only the frames wanted
    converted). Every picture is checked: ours against `ffmpeg -f framemd5`
    byte for byte, the peers' as the right frame (closest to ours among its
    neighbours; their RGB conversion is not ffmpeg's to the bit).
(b) open + frame count of the 2-hour MP4 (from its sample tables, the
    default, and ?index=scan) against PyAV's header open (its frame count
    from the container) and `ffprobe -show_streams`.
(c) peak memory (the child's maximum resident set) of an open + frame count
    of the 10-hour Opus file and of 2 M tiny H.264 packets (16x16 at 100 fps,
    with and without B-frames), in Python and by `corvane info` (a native
    process, as ffprobe is), against ffprobe -show_streams.
BENCH_FRAMES sets the number of random frames (default 100).
"""
import hashlib
import os
import subprocess
import sys
import tempfile
import time

import av
import cv2
import numpy as np

import corvane

FRAMES = int(os.environ.get("BENCH_FRAMES", "100"))
SEED = 20261225


def ffmpeg(*arguments):
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", *arguments], check=True)


def made(path, make):
    if not os.path.exists(path):
        make(path + ".part" + os.path.splitext(path)[1])
        os.replace(path + ".part" + os.path.splitext(path)[1], path)
    return path


def repeated(piece, times, path):
    """The piece `times` times over, by stream copy."""
    listing = path + ".txt"
    with open(listing, "w") as out:
        out.write(f"file '{os.path.abspath(piece)}'\n" * times)
    ffmpeg("-f", "concat", "-safe", "0", "-i", listing, "-c", "copy", path)
    os.remove(listing)


def framemd5(path):
    listing = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", path, "-map", "0:v:0", "-fps_mode",
                              "passthrough", "-pix_fmt", "rgb24", "-f", "framemd5", "-"],
                             check=True, capture_output=True, text=True).stdout
    return [line.rsplit(" ", 1)[1] for line in listing.splitlines() if line and not line.startswith("#")]


def timed(work):
    start = time.perf_counter()
    result = work()
    return time.perf_counter() - start, result


def opencv_frames(path, indices):
    capture = cv2.VideoCapture(path)
    pictures = []
    for k in indices:
        capture.set(cv2.CAP_PROP_POS_FRAMES, int(k))
        ok, picture = capture.read()
        pictures.append(cv2.cvtColor(picture, cv2.COLOR_BGR2RGB) if ok else None)
    capture.release()
    return pictures


def pyav_tick(stream):
    """Frame k's pts, for a clip of constant rate."""
    start = stream.start_time or 0
    return lambda k: start + round(k / stream.average_rate / stream.time_base)


def pyav_seek_frames(path, indices):
    pictures = []
    with av.open(path) as container:
        stream = container.streams.video[0]
        stream.thread_type = "AUTO"
        pts_of = pyav_tick(stream)
        for k in indices:
            target = pts_of(k)
            container.seek(target, stream=stream, backward=True)
            for frame in container.decode(stream):
                if frame.pts >= target:
                    pictures.append(frame.to_ndarray(format="rgb24"))
                    break
    return pictures


def pyav_sorted_frames(path, indices):
    """decord's way: sorted, a seek only where the next frame lies past the next keyframe."""
    wanted = sorted(set(int(k) for k in indices))
    with av.open(path) as container:
        stream = container.streams.video[0]
        stream.thread_type = "AUTO"
        pts_of = pyav_tick(stream)
        gop = 250
        got = {}
        frames = None
        last = None
        for k in wanted:
            target = pts_of(k)
            if last is None or k // gop != last // gop:
                container.seek(target, stream=stream, backward=True)
                frames = container.decode(stream)
            for frame in frames:
                if frame.pts >= target:
                    got[k] = frame.to_ndarray(format="rgb24")
                    break
            last = k
    return [got[int(k)] for k in indices]


def right_frames(pictures, indices, reference_of):
    """How many pictures are the frame asked for: closer to it than to its neighbours."""
    right = 0
    for picture, k in zip(pictures, indices):
        if picture is None:
            continue
        distances = {}
        for j in range(max(0, k - 2), k + 3):
            reference = reference_of(j)
            if reference is not None:
                distances[j] = np.abs(picture.astype(np.int16) - reference).mean()
        right += min(distances, key=distances.get) == k
    return right


def random_access(media):
    path = made(os.path.join(media, "gop250_1080p.mp4"), lambda part: ffmpeg(
        "-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=25:d=60", "-c:v", "libx264", "-preset", "veryfast",
        "-g", "250", "-keyint_min", "250", "-sc_threshold", "0", "-bf", "3", "-pix_fmt", "yuv420p", part))
    oracle = framemd5(path)
    clip = corvane.open(path)
    count = len(clip)
    assert count == len(oracle)
    indices = [int(k) for k in np.random.default_rng(SEED).integers(0, count, FRAMES)]
    print(f"\n(a) {FRAMES} seeded random frames of 1080p H.264, GOP 250, {count} frames "
          f"({os.cpu_count()} cores; libavcodec's own threads everywhere)")

    results = []
    seconds, batch = timed(lambda: corvane.open(path).get_batch(indices))
    results.append(("corvane get_batch, 1 decoder", seconds, batch))
    seconds, batch8 = timed(lambda: corvane.open(path).get_batch(indices, decoders=8))
    results.append(("corvane get_batch, 8 decoders", seconds, batch8))
    seconds, batch8t1 = timed(lambda: corvane.open(path + "?threads=1").get_batch(indices, decoders=8))
    results.append(("corvane get_batch, 8 decoders of 1 thread", seconds, batch8t1))
    seconds, single = timed(lambda: [frame.picture for frame in map(corvane.open(path).__getitem__, indices)])
    results.append(("corvane clip[k], one call each", seconds, single))

    def exact(pictures):
        return sum(hashlib.md5(np.ascontiguousarray(p).tobytes()).hexdigest() == oracle[k]
                   for p, k in zip(pictures, indices))

    reference = {k: batch[i] for i, k in enumerate(indices)}
    neighbours = sorted({j for k in indices for j in range(max(0, k - 2), min(count, k + 3))} - set(reference))
    for i, picture in enumerate(corvane.open(path).get_batch(neighbours)):
        reference[neighbours[i]] = picture

    peers = []
    for name, work in (("OpenCV CAP_PROP_POS_FRAMES", opencv_frames), ("PyAV seek + decode", pyav_seek_frames),
                       ("PyAV sorted (decord's way)", pyav_sorted_frames)):
        seconds, pictures = timed(lambda: work(path, indices))
        peers.append((name, seconds, pictures))

    best = min(seconds for _, seconds, _ in peers)
    for name, seconds, pictures in results:
        print(f"  {name:<44} {seconds:7.2f} s  {exact(pictures):3d}/{FRAMES} exact   best peer / ours = "
              f"{best / seconds:5.2f}")
    for name, seconds, pictures in peers:
        right = right_frames(pictures, indices, reference.get)
        print(f"  {name:<44} {seconds:7.2f} s  {right:3d}/{FRAMES} right frame")


def run_measured(command):
    """Wall time and peak resident set (MiB) of a command, the latter as GNU time gives it
    (a child forked from this process would start with its high-water mark)."""
    start = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-f", "%M", *command], check=True, capture_output=True, text=True)
    seconds = time.perf_counter() - start
    peak_kib = int(done.stderr.strip().splitlines()[-1])
    return seconds, peak_kib / 1024, done.stdout


# Each prints the frame count and the seconds the open and count took in the process.
OPEN_AND_COUNT = ("import sys, time, corvane; t = time.perf_counter(); n = len(corvane.open(sys.argv[1])); "
                  "print(n, time.perf_counter() - t)")
# The same once the module and FFmpeg's libraries are loaded (by opening a
# short clip first), as `import av` loads PyAV's.
LOADED_OPEN_AND_COUNT = ("import sys, time, corvane; corvane.open(sys.argv[2]); t = time.perf_counter(); "
                         "n = len(corvane.open(sys.argv[1])); print(n, time.perf_counter() - t)")
PYAV_OPEN = ("import sys, time, av; t = time.perf_counter(); c = av.open(sys.argv[1]); "
             "n = c.streams.video[0].frames if c.streams.video else 0; print(n, time.perf_counter() - t)")


def best_of(runs, command, timed_inside=False):
    """The least time (the child's own figure where it prints one after its frame count), the
    greatest peak memory, and the first output word."""
    timings = [run_measured(command) for _ in range(runs)]
    words = [t[2].split() for t in timings]
    seconds = [float(w[1]) if timed_inside else t[0] for w, t in zip(words, timings)]
    return min(seconds), max(t[1] for t in timings), words[0][0] if words[0] else ""


def long_files(media):
    piece = made(os.path.join(media, "piece_720p_700k.mp4"), lambda part: ffmpeg(
        "-f", "lavfi", "-i", "testsrc2=s=1280x720:r=25:d=60", "-c:v", "libx264", "-preset", "ultrafast", "-g", "250",
        "-b:v", "700k", part))
    movie = made(os.path.join(media, "two_hours_720p_700k.mp4"), lambda part: repeated(piece, 120, part))
    python = sys.executable
    print("\n(b) open + frame count of a 2-hour 720p MP4 (best of 3, each in a fresh process, timed inside it)")
    first, _, frames = best_of(3, [python, "-c", OPEN_AND_COUNT, movie], timed_inside=True)
    ours, _, _ = best_of(3, [python, "-c", LOADED_OPEN_AND_COUNT, movie, piece], timed_inside=True)
    scanned, _, _ = best_of(3, [python, "-c", LOADED_OPEN_AND_COUNT, movie + "?index=scan", piece], timed_inside=True)
    pyav, _, pyav_frames = best_of(3, [python, "-c", PYAV_OPEN, movie], timed_inside=True)
    probe, _, _ = best_of(3, ["ffprobe", "-v", "error", "-show_streams", movie])
    print(f"  corvane open + len()          {ours * 1000:8.0f} ms  ({frames} frames)   PyAV / ours = {pyav / ours:.2f}")
    print(f"  ... the process's first open  {first * 1000:8.0f} ms  (loading the module and FFmpeg's libraries)")
    print(f"  corvane ?index=scan           {scanned * 1000:8.0f} ms   PyAV / ours = {pyav / scanned:.2f}")
    print(f"  PyAV header open              {pyav * 1000:8.0f} ms  ({pyav_frames} frames)")
    print(f"  ffprobe -show_streams         {probe * 1000:8.0f} ms  (a whole process)       ffprobe / ours = "
          f"{probe / ours:.2f}")

    opus_piece = made(os.path.join(media, "piece.opus"), lambda part: ffmpeg(
        "-f", "lavfi", "-i", "anoisesrc=seed=1:d=600:r=48000", "-c:a", "libopus", "-b:a", "32k", part))
    # In Matroska: an .opus file is Ogg, which the sndfile module reads without a packet table.
    opus = made(os.path.join(media, "ten_hours_opus.mka"), lambda part: repeated(opus_piece, 60, part))
    tiny = {}
    for name, b_frames in (("no_b_frames", "0"), ("b_frames", "3")):
        tiny_piece = made(os.path.join(media, f"tiny_piece_{name}.mkv"), lambda part: ffmpeg(
            "-f", "lavfi", "-i", "testsrc2=s=16x16:r=100:d=100", "-c:v", "libx264", "-preset", "veryfast", "-g", "250",
            "-bf", b_frames, part))
        tiny[name] = made(os.path.join(media, f"tiny_2m_{name}.mkv"), lambda part: repeated(tiny_piece, 200, part))
    tool = os.environ.get("CORVANE_TOOL", os.path.join(os.path.dirname(corvane.__file__), "..", "..", "bin", "corvane"))
    _, empty, _ = best_of(1, [python, "-c", "import corvane"])
    for title, path in (("a 10-hour Opus file (Matroska, 1.8 M packets)", opus),
                        ("2 M tiny H.264 packets, no B-frames (Matroska)", tiny["no_b_frames"]),
                        ("2 M tiny H.264 packets, B-frames (Matroska)", tiny["b_frames"])):
        print(f"\n(c) peak memory of an open + frame count of {title}")
        _, ours_peak, frames = best_of(1, [python, "-c", OPEN_AND_COUNT, path])
        _, probe_peak, _ = best_of(1, ["ffprobe", "-v", "error", "-show_streams", path])
        print(f"  corvane open + len()          {ours_peak:8.0f} MiB  ({ours_peak - empty:.0f} MiB above Python with "
              f"corvane imported; {frames} frames)   ours / ffprobe = {ours_peak / probe_peak:.2f}")
        if os.path.exists(tool):
            _, info_peak, _ = best_of(1, [tool, "info", path])
            print(f"  corvane info                  {info_peak:8.0f} MiB   ours / ffprobe = {info_peak / probe_peak:.2f}")
        print(f"  ffprobe -show_streams         {probe_peak:8.0f} MiB")


def main():
    media = sys.argv[1] if len(sys.argv) > 1 else None
    with tempfile.TemporaryDirectory() as scratch:
        media = media or scratch
        os.makedirs(media, exist_ok=True)
        random_access(media)
        long_files(media)


if __name__ == "__main__":
    sys.exit(main())
