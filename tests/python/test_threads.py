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
    intervals = []

    def fetch_frames(thread):
        clip = corvane.open("template:")
        for position in range(60):
            start = time.perf_counter()
            clip[position]
            intervals.append((start, time.perf_counter(), thread))

    threads = [threading.Thread(target=fetch_frames, args=(n,)) for n in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    # With the GIL held through a call, no other thread could even start one inside it.
    intervals.sort()
    overlaps = sum(1 for (start, end, thread), (next_start, _, other) in zip(intervals, intervals[1:])
                   if next_start < end and other != thread)
    assert overlaps > 0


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
