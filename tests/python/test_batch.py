"""corvane.batch on a two-worker Dask cluster on the loopback interface."""
import filecmp
import hashlib
import json
import os
import re
import subprocess
import sys
import time
import wave

import pytest

import corvane
from conftest import make_sound
from corvane import batch

distributed = pytest.importorskip("distributed")


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                       dashboard_address=None)
    with distributed.Client(cluster) as connected:
        yield connected
    cluster.close()


@pytest.fixture(scope="module")
def sounds(tmp_path_factory):
    directory = tmp_path_factory.mktemp("in")
    return [make_sound(directory / f"tone{n:02}.{'flac' if n % 2 else 'wav'}", seconds=0.05 + n * 0.01,
                       channels=1 + n % 2, rate=(8000, 11025)[n % 2], frequency=200 + 30 * n) for n in range(20)]


def test_cluster_listens_on_loopback_only(client):
    addresses = [client.scheduler.address] + list(client.scheduler_info()["workers"])
    assert len(addresses) == 3 and all(address.startswith("tcp://127.0.0.1:") for address in addresses)


# In a process of its own: this one holds the test's other cluster.
OWN_CLUSTER_SOCKETS = """
import json, psutil
from corvane import batch
client = batch.local_client(2)
client.wait_for_workers(2)
processes = [psutil.Process()] + psutil.Process().children(recursive=True)
print(json.dumps([[process.pid, connection.laddr.ip, connection.laddr.port, connection.status]
                  for process in processes for connection in process.connections(kind="inet")]))
client.close()
client.cluster.close()
"""


def test_the_batchs_own_cluster_holds_no_socket_off_the_loopback_interface():
    psutil = pytest.importorskip("psutil")  # comes with distributed
    done = subprocess.run([sys.executable, "-c", OWN_CLUSTER_SOCKETS], capture_output=True, text=True, timeout=90)
    assert done.returncode == 0, done.stderr
    sockets = json.loads(done.stdout)
    listening = [entry for entry in sockets if entry[3] == psutil.CONN_LISTEN]
    # The scheduler's comm and HTTP server, and each worker's and nanny's.
    assert len({entry[0] for entry in listening}) == 3 and len(listening) >= 6, sockets
    assert all(ip == "127.0.0.1" for _, ip, _, _ in sockets), sockets


def test_batch_outputs_match_corvane_copy(client, sounds, tmp_path, tool):
    progress = []
    outputs = batch.convert(sounds, str(tmp_path / "out" / "{stem}.wav"), client=client, timeout=60,
                            on_progress=lambda done, total: progress.append((done, total)))
    assert progress[-1] == (20, 20) and [done for done, _ in progress] == sorted({done for done, _ in progress})
    assert outputs == [str(tmp_path / "out" / (os.path.basename(s).rsplit(".", 1)[0] + ".wav")) for s in sounds]
    for source, output in zip(sounds, outputs):
        reference = tmp_path / "reference.wav"
        subprocess.run([tool, "copy", source, str(reference)], check=True)
        assert filecmp.cmp(reference, output, shallow=False), source


def test_failed_files_are_named_with_their_reasons(client, sounds, tmp_path):
    bad = tmp_path / "bad.wav"
    bad.write_bytes(b"not a sound")
    with pytest.raises(batch.BatchError, match="1 of 3 files failed") as raised:
        batch.convert([sounds[0], str(bad), sounds[1]], str(tmp_path / "{stem}.aiff"), client=client, timeout=60)
    [(source, problem)] = raised.value.failures
    assert source == str(bad) and isinstance(problem, corvane.Error) and "module sndfile refused" in str(problem)
    assert (tmp_path / "tone00.aiff").exists() and (tmp_path / "tone01.aiff").exists()
    with pytest.raises(ValueError, match="would both be written"):
        batch.convert(sounds[:2], str(tmp_path / "same.wav"), client=client)


@pytest.mark.parametrize("pattern, problem", [
    ("out/{nosuch}.wav", "names {nosuch}; it takes {stem}, {name}"),
    ("out/{stem.__class__}.wav", "names {stem.__class__}"),
    ("out/{}.wav", "names {}"),
    ("out/{stem!r}.wav", "names {stem!r}"),
    ("out/{stem.wav", "expected '}'"),
    ("out/{stem:04d}.wav", "Unknown format code"),
    ("out/{index:99999999999}.wav", "{index:99999999999} asks for 99999999999 characters, more than the 4096"),
    ("out/{stem:x>4097}.wav", "asks for 4097 characters"),
    ("out/{stem:.5000}.wav", "asks for 5000 characters"),
    ("out/{stem:{index}}.wav", "holds a field of its own"),
])
def test_output_patterns_take_only_the_input_fields(pattern, problem):
    with pytest.raises(ValueError, match=re.escape(problem)):
        batch.output_paths(["in/a.flac"], pattern)
    assert batch.output_paths(["in/a.flac", "in/b.flac"], "out/{index:03d}-{stem}{suffix}") == \
        ["out/000-a.flac", "out/001-b.flac"]
    assert batch.output_paths(["in/a.flac"], "{index:04096d}") == ["0" * 4096]


def test_ctrl_c_ends_the_command_with_one_line_and_status_130(tmp_path):
    import signal
    # Long enough to be caught working: 250 frames of 512x512 into each of eight files.
    command = [sys.executable, "-m", "corvane.batch"] + ["template:"] * 8 + [str(tmp_path / "{index}.ppm"),
                                                                             "--workers", "2"]
    # Its own process group, which Ctrl-C on a terminal signals as a whole: the workers get it too.
    # SIGINT as a terminal leaves it: whoever ran the tests may have had it ignored (a shell's background job).
    running = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               start_new_session=True, preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    # The first file being written shows the cluster working (a Ctrl-C while it starts is lost).
    deadline = time.monotonic() + 60
    while not os.listdir(tmp_path) and time.monotonic() < deadline:
        time.sleep(0.02)
    os.killpg(running.pid, signal.SIGINT)
    out, err = running.communicate(timeout=60)
    assert (running.returncode, err) == (130, "corvane.batch: interrupted\n")


def test_command_converts_a_glob(client, sounds, tmp_path):
    pattern = os.path.join(os.path.dirname(sounds[0]), "*.flac")
    command = [sys.executable, "-m", "corvane.batch", pattern, str(tmp_path / "{stem}.wav")]
    done = subprocess.run(command + ["--scheduler", client.scheduler.address], capture_output=True, text=True,
                          timeout=60)
    assert done.returncode == 0, done.stderr
    assert sorted(os.listdir(tmp_path)) == sorted(os.path.basename(s)[:-5] + ".wav" for s in sounds if s.endswith("flac"))
    missing = subprocess.run(command[:3] + [str(tmp_path / "none" / "*.flac"), "out.wav"], capture_output=True,
                             text=True, timeout=60)
    assert missing.returncode == 1 and "no file matches" in missing.stderr


def test_command_starts_its_own_local_cluster(sounds, tmp_path):
    command = [sys.executable, "-m", "corvane.batch", sounds[0], sounds[1], str(tmp_path / "{index}.au"),
               "--workers", "2"]
    done = subprocess.run(command, capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert [corvane.open(str(tmp_path / f"{n}.au")).frames for n in range(2)] == \
        [corvane.open(sounds[n]).frames for n in range(2)]


def test_a_file_whose_output_cannot_be_finished_fails_the_batch(client, tmp_path):
    empty = tmp_path / "empty.wav"
    with wave.open(str(empty), "wb") as writer:
        writer.setnchannels(1)
        writer.setsampwidth(2)
        writer.setframerate(8000)
    command = [sys.executable, "-m", "corvane.batch", str(empty), str(tmp_path / "out" / "{stem}.mp4"),
               "--scheduler", client.scheduler.address]
    done = subprocess.run(command, capture_output=True, text=True, timeout=60)
    assert done.returncode == 1 and "empty.wav" in done.stderr and "was not written" in done.stderr, done.stderr
    assert not (tmp_path / "out" / "empty.mp4").exists()


@pytest.fixture(scope="module")
def movies(tmp_path_factory):
    """Three movies of different lengths and GOPs, one with B-frames in Matroska."""
    directory = tmp_path_factory.mktemp("movies")
    made = []
    for n, (seconds, gop, name) in enumerate(((2.4, 12, "a.mp4"), (1.6, 25, "b.mkv"), (3.0, 30, "c.mp4"))):
        path = str(directory / name)
        subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", f"testsrc2=s=48x32:r=25:d={seconds}",
                        "-c:v", "libx264", "-bf", str(n), "-g", str(gop), "-keyint_min", str(gop),
                        "-sc_threshold", "0", path], check=True)
        made.append(path)
    return made


def test_map_frames_over_movies_equals_a_serial_loop(client, movies):
    def digest(frame):
        return frame.position, hashlib.md5(frame.picture.tobytes()).hexdigest()

    serial = [[digest(frame) for frame in corvane.open(path)] for path in movies]
    assert [len(frames) for frames in serial] == [60, 40, 75]
    assert batch.map_frames(digest, movies, client=client, chunk_frames=20, timeout=60) == serial
    # Chunks begin at keyframes and hold at least the frames asked for.
    assert batch.frame_chunks(movies[0], chunk_frames=20) == [(0, 24), (24, 48), (48, 60)]
    assert batch.frame_chunks(movies[2], chunk_frames=1) == [(0, 30), (30, 60), (60, 75)]


def test_map_frames_names_the_inputs_that_fail(client, movies, tmp_path):
    missing = str(tmp_path / "missing.mp4")
    with pytest.raises(batch.BatchError, match="1 of 2 files failed") as raised:
        batch.map_frames(lambda frame: frame.position, [movies[1], missing], client=client, timeout=60)
    assert [source for source, _ in raised.value.failures] == [missing]
    with pytest.raises(batch.BatchError, match="ZeroDivisionError|division by zero"):
        batch.map_frames(lambda frame: 1 / (frame.position - 30), [movies[0]], client=client, timeout=60)


def test_outputs_are_compared_as_files(client, sounds, tmp_path):
    """Two spellings of one file, a link to an input, and a task writing another's input are refused up front."""
    (tmp_path / "a").mkdir()
    (tmp_path / "b").mkdir()
    first, second = str(tmp_path / "a" / "x.wav"), str(tmp_path / "b" / "x.wav")
    make_sound(first)
    make_sound(second)
    with pytest.raises(ValueError, match="would both be written"):
        batch.convert([first, second], str(tmp_path / "{parent}" / ".." / "{stem}.flac"), client=client)
    os.link(sounds[0], tmp_path / "linked.wav")
    with pytest.raises(ValueError, match="is the input .*converting would destroy it"):
        batch.convert([sounds[0]], str(tmp_path / "linked.wav"), client=client)
    # {index}: each task would write the other's input.
    one, zero = str(tmp_path / "1.wav"), str(tmp_path / "0.wav")
    make_sound(one, frequency=300)
    make_sound(zero, frequency=500)
    before = open(one, "rb").read()
    with pytest.raises(ValueError, match="'.*0.wav' is the input '.*0.wav'"):
        batch.convert([one, zero], str(tmp_path / "{index}.wav"), client=client)
    assert open(one, "rb").read() == before


def test_field_text_is_a_file_name_and_never_a_parameter(client, sounds, tmp_path):
    """An input named like a query writes a file of that name, not options to the store."""
    source = tmp_path / "in" / "x.wav?bits=float.wav"
    source.parent.mkdir()
    source.write_bytes(open(sounds[0], "rb").read())
    plain = tmp_path / "in" / "x.wav"
    plain.write_bytes(open(sounds[2], "rb").read())
    outputs = batch.convert([str(source), str(plain)], str(tmp_path / "out" / "{stem}.wav"), client=client, timeout=60)
    assert sorted(os.listdir(tmp_path / "out")) == ["x.wav", "x.wav?bits=float.wav"]
    written = tmp_path / "out" / "x.wav?bits=float.wav"
    assert outputs[0].startswith("file:") and written.read_bytes() == open(sounds[0], "rb").read()


@pytest.mark.parametrize("workers", ["0", "-1", "two"])
def test_workers_below_one_are_a_usage_error(sounds, tmp_path, workers):
    command = [sys.executable, "-m", "corvane.batch", sounds[0], str(tmp_path / "{stem}.wav"), "--workers", workers]
    done = subprocess.run(command, capture_output=True, text=True, timeout=60)
    assert done.returncode == 2 and "--workers" in done.stderr and "1 or more" in done.stderr, done.stderr
    with pytest.raises(ValueError, match="workers must be"):
        batch.convert(sounds[:1], str(tmp_path / "{stem}.wav"), workers=0)


def test_a_timeout_counts_what_is_on_disk(client, tmp_path):
    """Tasks told to stop write nothing, and the count of files not converted is what is missing."""
    (tmp_path / "in").mkdir()
    # One sample a frame makes each task take about a second.
    slow = [make_sound(tmp_path / "in" / f"slow{n}.wav", seconds=20, rate=48000, channels=1) + "?fps=48000"
            for n in range(8)]
    with pytest.raises(TimeoutError) as raised:
        batch.convert(slow, str(tmp_path / "out" / "{index}.wav"), client=client, timeout=0.5)
    missing = int(re.match(r"(\d+) of 8 files not converted", str(raised.value)).group(1))
    written = lambda: sorted(os.listdir(tmp_path / "out")) if (tmp_path / "out").exists() else []
    assert missing > 0 and len(written()) == 8 - missing, (str(raised.value), written())
    time.sleep(1.5)
    assert len(written()) == 8 - missing, "a stopped task went on writing"


def test_a_cluster_without_workers_fails_after_the_stated_time(sounds, tmp_path, monkeypatch):
    monkeypatch.setattr(batch, "WORKER_WAIT_SECONDS", 1)
    cluster = distributed.LocalCluster(n_workers=0, processes=True, host="127.0.0.1", dashboard_address=None)
    with distributed.Client(cluster) as empty:
        with pytest.raises(corvane.Error, match="no worker joined the cluster .* within 1 s"):
            batch.convert(sounds[:1], str(tmp_path / "{stem}.wav"), client=empty)
    cluster.close()
    assert not os.listdir(tmp_path)
