"""Random exact access with the peers, on the clip the ffmpeg benchmark made.

For each peer: a sequential read gives every frame's bytes (and, for PyAV,
its pts); then each index of the list is fetched the peer's way and compared
with that peer's own frame of that index. Prints one line per peer:
  <name> <milliseconds per fetched frame> <fraction exact>

  OpenCV: CAP_PROP_POS_FRAMES, then read().
  PyAV:   seek to the frame's pts (backward, to a keyframe), then decode
          forward to the first frame at or past it.
Usage: random_access_peers.py CLIP INDEX,INDEX,...
"""
import hashlib
import sys
import time

import av
import cv2


def opencv(clip, indices):
    capture = cv2.VideoCapture(clip)
    frames = []
    while True:
        ok, image = capture.read()
        if not ok:
            break
        frames.append(hashlib.md5(image.tobytes()).digest())
    capture.release()
    capture = cv2.VideoCapture(clip)
    exact = 0
    start = time.perf_counter()
    for k in indices:
        capture.set(cv2.CAP_PROP_POS_FRAMES, k)
        ok, image = capture.read()
        exact += ok and k < len(frames) and hashlib.md5(image.tobytes()).digest() == frames[k]
    elapsed = time.perf_counter() - start
    return elapsed * 1000 / len(indices), exact / len(indices)


def pyav(clip, indices):
    with av.open(clip) as container:
        stream = container.streams.video[0]
        stream.thread_type = "AUTO"
        decoded = [(frame.pts, hashlib.md5(frame.to_ndarray(format="rgb24").tobytes()).digest())
                   for frame in container.decode(stream)]
    decoded.sort()
    exact = 0
    with av.open(clip) as container:
        stream = container.streams.video[0]
        stream.thread_type = "AUTO"
        start = time.perf_counter()
        for k in indices:
            target = decoded[k][0]
            container.seek(target, backward=True, any_frame=False, stream=stream)
            for frame in container.decode(stream):
                if frame.pts is not None and frame.pts >= target:
                    exact += frame.pts == target and \
                        hashlib.md5(frame.to_ndarray(format="rgb24").tobytes()).digest() == decoded[k][1]
                    break
        elapsed = time.perf_counter() - start
    return elapsed * 1000 / len(indices), exact / len(indices)


def main():
    clip, listed = sys.argv[1], sys.argv[2]
    indices = [int(k) for k in listed.split(",")]
    for name, peer in (("opencv", opencv), ("pyav", pyav)):
        milliseconds, fraction = peer(clip, indices)
        print(f"{name} {milliseconds:.3f} {fraction:.4f}", flush=True)


if __name__ == "__main__":
    main()
