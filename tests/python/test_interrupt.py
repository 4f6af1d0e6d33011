"""Ctrl-C reaches Python during a long load or decode, not only when it returns.

Each case runs a child Python that does the work once (to know how long it
takes here), says it started, then repeats it until SIGINT arrives. The child
notes the time it heard KeyboardInterrupt, on the clock the parent sent the
signal by, and must hear it well before one whole piece of the work would
have ended.
"""
import os
import signal
import struct
import subprocess
import sys
import time
import zlib

import pytest

CHILD = r"""
import sys, time, corvane
kind, path = sys.argv[1], sys.argv[2]
if kind == "batch":
    clip = corvane.open(path)
    positions = list(range(len(clip)))
    def work():
        clip.get_batch(positions)
else:
    corvane.set_threads(int(sys.argv[3]))
    def work():
        corvane.load_image(path)
began = time.monotonic()
work()
print("whole", time.monotonic() - began, flush=True)
print("started", flush=True)
try:
    while True:
        work()
except KeyboardInterrupt:
    print("interrupted", time.monotonic(), flush=True)
    raise
"""


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def slow_png(path, width, height):
    """An RGB PNG of Paeth-filtered gradient rows: made in a moment, slow to decode."""
    row = b"\x04" + bytes((x * 7) & 0xFF for x in range(width * 3))
    packer = zlib.compressobj(1)
    data = b"".join(packer.compress(row) for _ in range(height)) + packer.flush()
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        for at in range(0, len(data), 1 << 16):
            out.write(chunk(b"IDAT", data[at:at + (1 << 16)]))
        out.write(chunk(b"IEND", b""))
    return str(path)


def gradient_exr(path):
    import numpy as np
    import corvane
    picture = np.tile(np.linspace(0, 4, 4000, dtype=np.float32)[None, :, None], (3000, 1, 3))
    corvane.save_image(str(path), picture)
    return str(path)


def slow_movie(path):
    # One keyframe: the batch decodes every frame in turn.
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=480x270:rate=25", "-t", "40",
                    "-c:v", "mpeg4", "-q:v", "5", "-g", "1000", str(path)], check=True)
    return str(path)


def interrupted_after(arguments):
    """Seconds from SIGINT to the child's KeyboardInterrupt, and how long one piece of work took."""
    child = subprocess.Popen([sys.executable, "-c", CHILD, *arguments], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    try:
        whole_line = child.stdout.readline().split()
        assert whole_line and whole_line[0] == "whole", child.communicate(timeout=60)[1]
        whole = float(whole_line[1])
        assert child.stdout.readline().strip() == "started"
        # Well inside the work the child began.
        time.sleep(min(0.2, whole / 4))
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        heard = child.stdout.readline().split()
        _, errors = child.communicate(timeout=max(30, 10 * whole))
    finally:
        child.kill()
        child.wait()
    assert heard and heard[0] == "interrupted", errors
    assert errors.rstrip().endswith("KeyboardInterrupt"), errors
    # Python ends itself by the signal once KeyboardInterrupt went unhandled.
    assert child.returncode == -signal.SIGINT
    return float(heard[1]) - sent, whole


@pytest.mark.parametrize("case", ["png", "exr", "exr on 4 threads", "falloff on 4 threads", "batch"])
def test_ctrl_c_stops_a_long_call_soon(tmp_path, case):
    if case == "png":
        arguments = ["image", slow_png(tmp_path / "big.png", 8000, 8000), "1"]
    elif case.startswith("exr"):
        arguments = ["image", gradient_exr(tmp_path / "big.exr"), "4" if "4 threads" in case else "1"]
    elif case.startswith("falloff"):
        # A volume of 800 slices, shared out slice by slice over the library's workers.
        arguments = ["image", str(tmp_path / "800.falloff"), "4"]
    else:
        arguments = ["batch", slow_movie(tmp_path / "long.mp4")]
    latency, whole = interrupted_after(arguments)
    print(f"{case}: KeyboardInterrupt {latency * 1000:.1f} ms after SIGINT; the whole call takes {whole * 1000:.0f} ms")
    # Generous: what matters is that it came long before the call would have returned.
    assert latency < whole / 2


STORE_UNTIL_INTERRUPTED = r"""
import sys, corvane
clip = corvane.open("template:")
store = corvane.store(sys.argv[1], clip[0])
print("started", flush=True)
position = 0
while True:
    store.push(clip[position % 250])
    position += 1
"""


def test_ctrl_c_during_a_conversion_leaves_no_file(tmp_path):
    child = subprocess.Popen([sys.executable, "-c", STORE_UNTIL_INTERRUPTED, str(tmp_path / "out.mkv")],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline().strip() == "started"
        time.sleep(0.3)
        child.send_signal(signal.SIGINT)
        _, errors = child.communicate(timeout=60)
    finally:
        child.kill()
        child.wait()
    assert errors.rstrip().endswith("KeyboardInterrupt"), errors
    assert child.returncode == -signal.SIGINT
    # The store never completed: neither the output nor a temporary is left.
    assert os.listdir(tmp_path) == []
