"""Frames to NumPy arrays per second: corvane against PyAV and OpenCV in one run.

    PYTHONPATH=build/python /usr/bin/python3 bench/python/frames_to_numpy_bench.py

- the template clip (250 synthetic 512x512 frames) against the same clip as
  raw RGB video in NUT, which the peers read with no real decoding either;
- a 1080p H.264 clip, when a plug-in that reads .mp4 is built, with one
  decoder thread and with the decoder's own thread count;
- the time to get an array from a fetched frame, for small and large pictures;
- four files decoded by a thread pool against one after another.
Each figure is the median of several runs; ratios are ours over the peer's.
"""
import concurrent.futures
import os
import statistics
import subprocess
import sys
import tempfile
import time

import av
import cv2
import numpy as np

import corvane

RUNS = int(os.environ.get("BENCH_RUNS", "5"))


def median_seconds(work, runs=RUNS):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def ffmpeg(*arguments):
    subprocess.run(["ffmpeg", "-v", "error", "-y", *arguments], check=True)


def corvane_frames(uri):
    def run():
        count = 0
        for frame in corvane.open(uri):
            frame.picture
            count += 1
        return count
    return run


def pyav_frames(path, threads=1):
    """threads 0: the decoder's own choice."""
    def run():
        with av.open(path) as container:
            stream = container.streams.video[0]
            if threads:
                stream.thread_count = threads
            else:
                stream.thread_type = "AUTO"
            for frame in container.decode(stream):
                frame.to_ndarray(format="rgb24")
    return run


def opencv_frames(path):
    def run():
        capture = cv2.VideoCapture(path)
        while True:
            ok, _ = capture.read()
            if not ok:
                break
        capture.release()
    return run


def compare(title, frames, ours, peers):
    print(f"\n{title}")
    our_rate = frames / median_seconds(ours)
    print(f"  {'corvane':<28} {our_rate:9.0f} frames/s")
    for name, work in peers:
        rate = frames / median_seconds(work)
        print(f"  {name:<28} {rate:9.0f} frames/s   corvane / peer = {our_rate / rate:.2f}")


def reads_mp4():
    return any(".mp4" in plugin.accepts and plugin.usable for plugin in corvane.plugins() if plugin.type == "corvane")


def main():
    cv2.setNumThreads(1)
    with tempfile.TemporaryDirectory() as scratch:
        raw = os.path.join(scratch, "grey.nut")
        ffmpeg("-f", "lavfi", "-i", "color=gray:s=512x512:r=25:d=10", "-c:v", "rawvideo", "-pix_fmt", "rgb24", raw)
        compare("template clip, 250 frames of 512x512 (peers: the same clip as raw rgb24 in NUT)", 250,
                corvane_frames("template:"),
                [("PyAV to_ndarray(rgb24)", pyav_frames(raw)), ("OpenCV VideoCapture.read()", opencv_frames(raw))])

        if reads_mp4():
            h264 = os.path.join(scratch, "testsrc.mp4")
            ffmpeg("-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=25:d=4", "-c:v", "libx264", "-preset", "fast",
                   "-pix_fmt", "yuv420p", h264)
            compare("1080p H.264, 100 frames, one decoder thread (OpenCV 4.6 cannot be told: its own count)", 100,
                    corvane_frames(h264 + "?threads=1"),
                    [("PyAV to_ndarray(rgb24)", pyav_frames(h264)), ("OpenCV VideoCapture.read()", opencv_frames(h264))])
            compare("1080p H.264, 100 frames, the decoder's own thread count", 100, corvane_frames(h264),
                    [("PyAV to_ndarray(rgb24)", pyav_frames(h264, threads=0)),
                     ("OpenCV VideoCapture.read()", opencv_frames(h264))])
        else:
            print("\n1080p H.264: skipped, no plug-in here reads .mp4")

        print("\narray from a fetched frame (median of 100000 calls)")
        small = corvane.open("template:")[0]
        large = corvane.Frame(picture=np.zeros((4320, 7680, 3), np.uint8))
        calls = 100_000
        costs = {}
        for name, frame in (("512x512", small), ("7680x4320", large)):
            costs[name] = median_seconds(lambda: [frame.picture for _ in range(calls)]) / calls
            print(f"  {name:<28} {costs[name] * 1e6:9.2f} us")
        print(f"  7680x4320 / 512x512 = {costs['7680x4320'] / costs['512x512']:.2f}")

        paths = []
        for n in range(4):
            paths.append(os.path.join(scratch, f"tone{n}.flac"))
            subprocess.run(["sox", "-V1", "-n", "-r", "48000", "-c", "2", "-b", "16", paths[-1], "synth", "120",
                            "sine", str(300 + 100 * n), "vol", "0.5"], check=True)

        def decode(path):
            for frame in corvane.open(path + "?fps=5"):
                frame.audio

        serial = median_seconds(lambda: [decode(path) for path in paths])
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            threaded = median_seconds(lambda: list(pool.map(decode, paths)))
        print("\nfour 120 s FLAC files, every frame's audio (5 frames a second)")
        print(f"  one after another {serial:.3f} s, thread pool of 4 {threaded:.3f} s, "
              f"serial / threaded = {serial / threaded:.2f} (cores: {os.cpu_count()})")


if __name__ == "__main__":
    sys.exit(main())
