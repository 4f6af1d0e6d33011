"""The GIL is let go while frames are decoded, and inputs can be shared by threads."""
import sys
import threading
import time

import pytest

import corvane


@pytest.fixture
def no_forced_switches():
    # Threads then change only where the GIL is let go of on purpose.
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000)
    yield
    sys.setswitchinterval(interval)


def test_calls_of_other_threads_run_during_a_fetch(no_forced_switches):
    # Without forced switches a thread that keeps the GIL through its call
    # never lets another see it inside one; the first thread that does stops all.
    state = {"inside": 0, "seen": False}
    deadline = time.monotonic() + 20

    def fetch_frames():
        clip = corvane.open("template:")
        position = 0
        while not state["seen"] and time.monotonic() < deadline:
            if state["inside"]:
                state["seen"] = True
            state["inside"] += 1
            clip[position % 250]
            state["inside"] -= 1
            position += 1

    threads = [threading.Thread(target=fetch_frames) for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert state["seen"]


def test_one_input_shared_by_threads_gives_each_its_frame():
    clip = corvane.open("template:")
    wrong = []

    def read(offset):
        for position in range(offset, 250, 4):
            frame = clip[position]
            if frame.position != position or frame.picture[0, 0, 0] != int(position / 250 * 255.0):
                wrong.append(position)

    threads = [threading.Thread(target=read, args=(n,)) for n in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert wrong == []
