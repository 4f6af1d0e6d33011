"""corvane.batch: converts many files as Dask tasks, one file per task, and
maps a function over the frames of movies split into chunks, one task each.

    from corvane import batch
    batch.convert(["in/a.flac", "in/b.flac"], "out/{stem}.wav")       # a local cluster
    batch.convert(paths, "out/{stem}.wav", client=distributed.Client("tcp://scheduler:8786"))
    batch.map_frames(lambda frame: frame.picture.mean(), ["a.mp4", "b.mkv"])  # [[...], [...]]

    python3 -m corvane.batch 'in/*.flac' 'out/{stem}.wav' [--scheduler ADDRESS] [--workers N]

Each task copies every frame of its input into a store for its output, as
`corvane copy INPUT OUTPUT` does, so the files are the same. Scheduling,
distribution and retries are the engine's: a distributed.Client the caller
passes, or a cluster of worker processes on this machine that listens on the
loopback interface only. Output patterns take {stem}, {name}, {suffix},
{parent} and {index} of each input.
"""
import argparse
import contextlib
import glob
import logging
import os
import pathlib
import re
import string
import sys
import time
import urllib.parse
import uuid

import corvane


class BatchError(corvane.Error):
    """Some files did not convert; failures lists (input, exception) pairs."""

    def __init__(self, failures, total):
        lines = "".join(f"\n  {source}: {problem}" for source, problem in failures)
        super().__init__(f"{len(failures)} of {total} files failed:{lines}")
        self.failures = failures


PATTERN_FIELDS = ("stem", "name", "suffix", "parent", "index")
# A wider field is never a file name, and {index:99999999999} would ask for the memory of one.
PATTERN_WIDTH_LIMIT = 4096
FORMAT_SPEC = re.compile(r"(?:.?[<>=^])?[-+ ]?z?#?0?(?P<width>\d*)[,_]?(?:\.(?P<precision>\d*))?[a-zA-Z%]?")


def check_pattern(pattern):
    """ValueError unless every field of the output pattern is one of PATTERN_FIELDS, used as it is
    (a format such as {index:04d} is fine; attributes, items and positional fields are not)."""
    try:
        fields = [(field, spec, conversion) for _, field, spec, conversion in string.Formatter().parse(pattern)
                  if field is not None]
    except ValueError as problem:
        raise ValueError(f"output pattern '{pattern}': {problem}") from None
    for field, spec, conversion in fields:
        if field not in PATTERN_FIELDS or conversion is not None:
            shown = field + ("" if conversion is None else "!" + conversion)
            raise ValueError(f"output pattern '{pattern}' names {{{shown}}}; it takes "
                             + ", ".join("{" + name + "}" for name in PATTERN_FIELDS))
        if "{" in spec:
            raise ValueError(f"output pattern '{pattern}': {{{field}:{spec}}} holds a field of its own")
        sizes = FORMAT_SPEC.fullmatch(spec)
        for size in (sizes.group("width"), sizes.group("precision")) if sizes else ():
            if size and int(size) > PATTERN_WIDTH_LIMIT:
                raise ValueError(f"output pattern '{pattern}': {{{field}:{spec}}} asks for {int(size)} characters, "
                                 f"more than the {PATTERN_WIDTH_LIMIT} a field may take")


def pattern_text(literal, field=None, spec="", conversion=None):
    """One parsed piece of a format pattern, written back as pattern text."""
    text = literal.replace("{", "{{").replace("}", "}}")
    if field is not None:
        text += "{" + field + ("!" + conversion if conversion else "") + (":" + spec if spec else "") + "}"
    return text


def split_pattern(pattern):
    """The pattern's file name part, and its own query or fragment (from its first literal '?' or '#')."""
    name, rest, cut = "", "", False
    for literal, field, spec, conversion in string.Formatter().parse(pattern):
        if cut:
            rest += pattern_text(literal, field, spec, conversion)
            continue
        at = min((found for found in (literal.find("?"), literal.find("#")) if found >= 0), default=-1)
        if at < 0:
            name += pattern_text(literal, field, spec, conversion)
        else:
            name += pattern_text(literal[:at])
            rest += pattern_text(literal[at:], field, spec, conversion)
            cut = True
    return name, rest


def output_uri(pattern, fields):
    """The output the pattern names for these fields. A field's text is a file name: where it holds a '?',
    '#' or '%', the name is given as a file: URI with those percent-encoded, so none of it becomes a parameter."""
    name_pattern, rest = split_pattern(pattern)
    texts = [str(value) for value in fields.values()]
    if not any(mark in text for text in texts for mark in "?#%"):
        return pattern.format(**fields)
    name = name_pattern.format(**fields)
    quoted = urllib.parse.quote(os.fsencode(name), safe="/")
    return ("file://" if name.startswith("/") else "file:") + quoted + rest.format(**fields)


def output_path(target):
    """The file an output names: a file: URI decoded, a plain path without its query."""
    if target.startswith("file:"):
        text = target[len("file://"):] if target.startswith("file://") else target[len("file:"):]
        text = re.split(r"[?#]", text, maxsplit=1)[0]
        return os.fsdecode(urllib.parse.unquote_to_bytes(text))
    return target


def output_paths(inputs, pattern):
    """The output of each input; a bad pattern, or two inputs writing one output, raise ValueError."""
    check_pattern(pattern)
    outputs = []
    for index, source in enumerate(inputs):
        path = pathlib.Path(source)
        fields = dict(stem=path.stem, name=path.name, suffix=path.suffix, parent=str(path.parent), index=index)
        try:
            outputs.append(output_uri(pattern, fields))
        except ValueError as problem:
            raise ValueError(f"output pattern '{pattern}': {problem}") from None
    check_files(inputs, outputs)
    return outputs


def check_files(inputs, outputs):
    """ValueError when two tasks would write one file, or one would write a file another task reads.

    Files are compared as the tool's copy compares them: by device and inode where they exist (links and
    mounts of one file are that file), else by their resolved path; a sequence output by its first file.
    """
    read = {}
    for source in inputs:
        for _, identity in corvane._corvane._files_read(source):
            read.setdefault(identity, source)
    written = {}
    for source, target in zip(inputs, outputs):
        for path, identity in corvane._corvane._files_written(target, 1):
            if identity in written:
                raise ValueError(f"'{written[identity]}' and '{source}' would both be written to '{path}'")
            written[identity] = source
            if identity in read:
                raise ValueError(f"'{path}' is the input '{read[identity]}'; converting would destroy it")


class Stopped(corvane.Error):
    """The batch was stopped (its timeout passed) before this file was complete; nothing was written."""


def stop_requested(stop_name):
    """Whether the batch this task belongs to was told to stop (a Dask Event by that name is set)."""
    if not stop_name:
        return False
    from distributed import Event

    return Event(stop_name).is_set()


def convert_file(source, target, stop_name=None):
    """Copies every frame of source into a store for target, with its tags and chapters; answers target.

    With stop_name, a task whose batch was stopped (the Dask Event of that name is set) gives up at the
    next second's check or before it completes the store, raising Stopped and writing nothing."""
    pathlib.Path(output_path(target)).parent.mkdir(parents=True, exist_ok=True)
    checked = time.monotonic()
    if stop_requested(stop_name):
        raise Stopped(f"'{source}' was not converted: the batch was stopped")
    with corvane.open(source) as clip:
        overwritten = corvane._corvane._overwritten_input(source, target, len(clip))
        if overwritten:
            raise corvane.Error(f"'{overwritten}' is the input itself; converting would destroy it")
        store = None
        for frame in clip:
            # The first frame is the sample the store is shaped by.
            if store is None:
                store = corvane.store(target, clip.store_sample(frame))
                store.copy_tags(clip)
            store.push(frame)
            if stop_name and time.monotonic() - checked > 1.0:
                checked = time.monotonic()
                if stop_requested(stop_name):
                    store.close()
                    raise Stopped(f"'{source}' was not converted: the batch was stopped")
        if store is None:
            store = corvane.store(target)
        # The last look before the output takes its place: a stopped batch writes nothing more.
        if stop_requested(stop_name):
            store.close()
            raise Stopped(f"'{source}' was not converted: the batch was stopped")
        with store:
            pass
    return target


def local_client(workers):
    """A client of a new cluster of worker processes on the loopback interface."""
    from distributed import Client, LocalCluster

    # Every process serves HTTP (health and metrics, and the dashboard where
    # one is asked for) on all interfaces unless told an address: the
    # scheduler on 8787, each worker on a port of its own. All of it stays on
    # the loopback interface, and no dashboard is started.
    loopback = "127.0.0.1:0"
    with workers_ignoring_ctrl_c():
        # Failed tasks are reported by convert; the workers need not log them too.
        cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                               dashboard_address=None, scheduler_kwargs={"dashboard_address": loopback},
                               worker_dashboard_address=loopback, silence_logs=logging.ERROR)
    return Client(cluster)


@contextlib.contextmanager
def cluster_client(client, workers):
    """The caller's client, or a client of a local cluster of that many workers, shut down afterwards."""
    if client is not None:
        yield client
        return
    own = local_client(workers)
    try:
        yield own
    finally:
        cluster = own.cluster
        own.close()
        cluster.close()


@contextlib.contextmanager
def workers_ignoring_ctrl_c():
    """Processes started meanwhile ignore SIGINT, which they keep across exec. Ctrl-C on a terminal signals
    the whole process group, and each worker would print a traceback of its own; the caller, who stops the
    cluster, has it. A Ctrl-C while the workers start is lost (only the main thread can change this)."""
    import signal
    import threading
    if threading.current_thread() is not threading.main_thread():
        yield
        return
    previous = signal.signal(signal.SIGINT, signal.SIG_IGN)
    try:
        yield
    finally:
        signal.signal(signal.SIGINT, previous)


def convert(inputs, output_pattern, client=None, workers=None, timeout=None, on_progress=None):
    """Converts each input to the output the pattern names, one Dask task per file.

    Without a client a local cluster of `workers` processes (at most one per
    file and core) runs the tasks and is shut down afterwards. on_progress(done,
    total) is called as files finish. Answers the output paths in input order;
    raises BatchError naming every file that failed once all have run, and
    TimeoutError (cancelling what is left) after timeout seconds.
    """
    from distributed import wait

    check_workers(workers)
    inputs = [os.fspath(source) for source in inputs]
    outputs = output_paths(inputs, output_pattern)
    if not inputs:
        return []
    with cluster_client(client, workers or min(len(inputs), os.cpu_count() or 1)) as client:
        wait_for_a_worker(client)
        stop_name = f"corvane-batch-stop-{uuid.uuid4().hex}"
        futures = client.map(convert_file, inputs, outputs, [stop_name] * len(inputs), pure=False)
        deadline = None if timeout is None else time.monotonic() + timeout
        pending = set(futures)
        while pending:
            remaining = None if deadline is None else max(deadline - time.monotonic(), 0.0)
            try:
                pending = wait(pending, timeout=remaining, return_when="FIRST_COMPLETED").not_done
            except TimeoutError:
                raise TimeoutError(stop_batch(client, stop_name, futures, len(inputs), timeout)) from None
            if on_progress:
                on_progress(len(inputs) - len(pending), len(inputs))
        failures = [(source, future.exception()) for source, future in zip(inputs, futures)
                    if future.status == "error"]
        if failures:
            raise BatchError(failures, len(inputs))
        return outputs


STOP_GRACE_SECONDS = 30
WORKER_WAIT_SECONDS = 60


def wait_for_a_worker(client):
    """corvane.Error when no worker has joined the cluster within WORKER_WAIT_SECONDS: tasks would wait for good."""
    try:
        client.wait_for_workers(1, timeout=WORKER_WAIT_SECONDS)
    except TimeoutError:
        raise corvane.Error(f"no worker joined the cluster at {client.scheduler.address} within "
                            f"{WORKER_WAIT_SECONDS} s; nothing was converted") from None


def stop_batch(client, stop_name, futures, total, timeout):
    """Tells every task to stop and waits (up to STOP_GRACE_SECONDS) until those running have given up
    or finished, so that the count answered is what is on disk: a file is converted only when its task
    finished, and a task told to stop writes nothing."""
    from distributed import Event, wait

    Event(stop_name, client=client).set()
    try:
        wait([future for future in futures if not future.done()], timeout=STOP_GRACE_SECONDS)
    except TimeoutError:
        pass
    client.cancel([future for future in futures if not future.done()])
    converted = sum(future.status == "finished" for future in futures)
    return f"{total - converted} of {total} files not converted after {timeout} s"


def frame_chunks(uri, chunk_frames=250):
    """(start, stop) ranges that cover the input's frames in order, each beginning where decoding starts
    afresh (Input.decode_starts: a movie's keyframes) and at least chunk_frames long, the last one
    excepted, so that each decodes on its own as cheaply as within the whole."""
    if not isinstance(chunk_frames, int) or chunk_frames < 1:
        raise ValueError(f"chunk_frames must be a whole number of 1 or more, not {chunk_frames!r}")
    with corvane.open(uri) as clip:
        starts = clip.decode_starts
        count = len(clip)
    chunks = []
    begin = 0
    for start in starts[1:]:
        if start - begin >= chunk_frames:
            chunks.append((begin, start))
            begin = start
    if begin < count:
        chunks.append((begin, count))
    return chunks


def map_chunk(fn, uri, start, stop):
    """fn of each frame start .. stop - 1 of the input, decoded in order from the chunk's first frame."""
    with corvane.open(uri) as clip:
        return [fn(clip[k]) for k in range(start, stop)]


def map_frames(fn, uris, client=None, workers=None, chunk_frames=250, timeout=None):
    """fn(frame) for every frame of each input, as lists in frame order, one list per input.

    Each input is split into chunks that start at its keyframes (frame_chunks), and each chunk is a Dask
    task that opens the file, decodes only its chunk and applies fn to each frame; fn and what it gives
    travel between processes, so both must pickle. Without a client a local cluster of `workers`
    processes on the loopback interface runs the tasks and is shut down afterwards. Raises BatchError
    naming each input whose chunking or a chunk of which failed, and TimeoutError after timeout seconds.
    """
    from distributed import wait

    check_workers(workers)
    uris = [os.fspath(uri) for uri in uris]
    if not uris:
        return []
    with cluster_client(client, workers or os.cpu_count() or 1) as client:
        wait_for_a_worker(client)
        deadline = None if timeout is None else time.monotonic() + timeout

        def finished(futures, what):
            remaining = None if deadline is None else max(deadline - time.monotonic(), 0.0)
            try:
                wait(futures, timeout=remaining)
            except TimeoutError:
                client.cancel(futures)
                raise TimeoutError(f"{what} not done after {timeout} s") from None

        chunkings = client.map(frame_chunks, uris, chunk_frames=chunk_frames, pure=False)
        finished(chunkings, "splitting the inputs into chunks")
        failures = [(uri, future.exception()) for uri, future in zip(uris, chunkings) if future.status == "error"]
        if failures:
            raise BatchError(failures, len(uris))
        tasks = []
        for uri, chunks in zip(uris, client.gather(chunkings)):
            tasks.append([client.submit(map_chunk, fn, uri, start, stop, pure=False) for start, stop in chunks])
        finished([task for chunks in tasks for task in chunks], "mapping the frames")
        failures = []
        results = []
        for uri, chunks in zip(uris, tasks):
            failed = next((task for task in chunks if task.status == "error"), None)
            if failed is not None:
                failures.append((uri, failed.exception()))
                continue
            results.append([value for part in client.gather(chunks) for value in part])
        if failures:
            raise BatchError(failures, len(uris))
        return results


class ProgressBar:
    """Files done of the total and files per second, on standard error when it is a terminal."""

    def __init__(self, stream=sys.stderr):
        self.stream = stream
        self.shown = stream.isatty()
        self.start = time.monotonic()

    def __call__(self, done, total):
        if not self.shown:
            return
        width = 30
        filled = width * done // total
        rate = done / max(time.monotonic() - self.start, 1e-9)
        self.stream.write(f"\r[{'#' * filled}{'.' * (width - filled)}] {done}/{total} files  {rate:.1f} files/s")
        if done == total:
            self.stream.write("\n")
        self.stream.flush()


def worker_count(text):
    """--workers N: a whole number of 1 or more (argparse makes anything else a usage error)."""
    try:
        count = int(text)
    except ValueError:
        count = 0
    if count < 1:
        raise argparse.ArgumentTypeError(f"takes a whole number of 1 or more, not '{text}'")
    return count


def check_workers(workers):
    if workers is not None and (not isinstance(workers, int) or workers < 1):
        raise ValueError(f"workers must be a whole number of 1 or more, not {workers!r}")


def main(arguments=None):
    # Run as a module this file is __main__; the tasks must name corvane.batch's own functions.
    from corvane import batch

    parser = argparse.ArgumentParser(prog="python3 -m corvane.batch",
                                     description="Convert many media files as Dask tasks, one file per task.")
    parser.add_argument("inputs", nargs="+", help="input files or glob patterns ('in/*.flac')")
    parser.add_argument("output", help="output pattern with {stem}, {name}, {suffix}, {parent}, {index}")
    parser.add_argument("--scheduler", help="address of a running Dask scheduler (default: a local cluster)")
    parser.add_argument("--workers", type=worker_count, help="worker processes of the local cluster (1 or more)")
    parsed = parser.parse_args(arguments)
    inputs = []
    for pattern in parsed.inputs:
        matches = sorted(glob.glob(pattern)) if glob.has_magic(pattern) else [pattern]
        if not matches:
            print(f"corvane.batch: no file matches '{pattern}'", file=sys.stderr)
            return 1
        inputs += matches
    client = None
    progress = batch.ProgressBar()
    try:
        if parsed.scheduler:
            from distributed import Client

            client = Client(parsed.scheduler)
        batch.convert(inputs, parsed.output, client=client, workers=parsed.workers, on_progress=progress)
    except (corvane.Error, ValueError, OSError) as problem:
        print(f"corvane.batch: {problem}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        return interrupted(progress)
    finally:
        if client is not None:
            try:
                client.close()
            except KeyboardInterrupt:
                return interrupted(progress)
    return 0


def interrupted(progress):
    """Ctrl-C: one line, status 130, as corvane copy gives; a second Ctrl-C while the cluster stops changes nothing."""
    import signal
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    print(("\n" if progress.shown else "") + "corvane.batch: interrupted", file=sys.stderr)
    return 130


if __name__ == "__main__":
    sys.exit(main())
