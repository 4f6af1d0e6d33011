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


def run_scripts(script, arguments, runs=20, timeout=60):
    """Runs the script in runs fresh interpreters at once; each must end with
    status 0 in time. A hang dumps every thread's stack (faulthandler) and fails."""
    import os
    import subprocess
    watchdog = "import faulthandler\nfaulthandler.dump_traceback_later(%d, exit=True)\n" % (timeout - 10)
    environment = dict(os.environ, PYTHONFAULTHANDLER="1")
    started = [subprocess.Popen([sys.executable, "-c", watchdog + script] + arguments, env=environment,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True) for _ in range(runs)]
    failures = []
    for process in started:
        try:
            out, err = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            out, err = process.communicate()
        if process.returncode != 0:
            failures.append((process.returncode, err[-3000:]))
    assert not failures, failures
    return started


# NumPy is not imported by the script: the first array each thread asks for
# is also the process's first, as in a program that never imports it itself.
FIRST_ARRAYS = """
import sys, threading
import corvane
frame = next(iter(corvane.open("template:")))  # clip[0] would look for NumPy arrays
start = threading.Barrier(5)
def picture():
    start.wait()
    assert frame.picture.shape == (512, 512, 3)
def load():
    start.wait()
    assert corvane.load_image(sys.argv[1]).shape == (2, 3, 3)
threads = [threading.Thread(target=picture)] + [threading.Thread(target=load) for _ in range(4)]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
"""


def test_first_arrays_asked_for_on_two_threads_at_once_never_hang(tmp_path):
    import numpy as np
    path = str(tmp_path / "small.hdr")
    corvane.save_image(path, np.ones((2, 3, 3), dtype=np.float32))
    run_scripts(FIRST_ARRAYS, [path])


LOADS_WHILE_THREADS_CHANGE = """
import sys, threading
import corvane
path = sys.argv[1]
def load():
    for _ in range(8):
        assert corvane.load_image(path).shape == (256, 384, 3)
loaders = [threading.Thread(target=load) for _ in range(3)]
for thread in loaders:
    thread.start()
figure = 0
while any(thread.is_alive() for thread in loaders):
    corvane.set_threads(2 + figure % 5)
    figure += 1
for thread in loaders:
    thread.join()
"""


def test_exr_loads_while_the_thread_count_changes_never_hang(tmp_path):
    import numpy as np
    path = str(tmp_path / "ramp.exr")
    picture = np.linspace(0, 4, 256 * 384 * 3, dtype=np.float32).reshape(256, 384, 3)
    corvane.save_image(path + "?compression=piz", picture)
    run_scripts(LOADS_WHILE_THREADS_CHANGE, [path])


EXIT_DURING_PUSH = """
import sys, threading, time
import numpy as np
import corvane
frame = corvane.Frame(audio=np.zeros((800, 1), np.int16), rate=8000)
store = corvane.store(sys.argv[1], frame)
inside = threading.Event()
def push_for_good():
    while True:
        inside.set()
        store.push(frame)
threading.Thread(target=push_for_good, daemon=True).start()
inside.wait()
time.sleep(0.2)
"""


def test_exit_while_a_daemon_thread_pushes_ends_cleanly_and_leaves_no_temporary(tmp_path):
    import os
    run_scripts(EXIT_DURING_PUSH, [str(tmp_path / "out.wav")], runs=10)
    assert os.listdir(tmp_path) == []


# Qt's first use in the process is on a thread that ends before the process does.
QT_FIRST_ON_A_THREAD = """
import sys, threading
import numpy as np
import corvane
def save():
    for path in sys.argv[1:]:
        corvane.save_image(path, np.zeros((8, 8, 3), np.uint8))
writer = threading.Thread(target=save)
writer.start()
writer.join()
"""


def test_qt_first_used_on_a_thread_that_ended_lets_the_process_exit_cleanly(tmp_path):
    paths = [str(tmp_path / name) for name in ("a.png", "a.jpg")]
    run_scripts(QT_FIRST_ON_A_THREAD, paths, runs=2)
    assert all(corvane.load_image(path).shape == (8, 8, 4) for path in paths)
