"""corvane.batch: converts many files as Dask tasks, one file per task.

    from corvane import batch
    batch.convert(["in/a.flac", "in/b.flac"], "out/{stem}.wav")       # a local cluster
    batch.convert(paths, "out/{stem}.wav", client=distributed.Client("tcp://scheduler:8786"))

    python3 -m corvane.batch 'in/*.flac' 'out/{stem}.wav' [--scheduler ADDRESS] [--workers N]

Each task copies every frame of its input into a store for its output, as
`corvane copy INPUT OUTPUT` does, so the files are the same. Scheduling,
distribution and retries are the engine's: a distributed.Client the caller
passes, or a cluster of worker processes on this machine that listens on the
loopback interface only. Output patterns take {stem}, {name}, {suffix},
{parent} and {index} of each input.
"""
import argparse
import glob
import logging
import os
import pathlib
import string
import sys
import time

import corvane


class BatchError(corvane.Error):
    """Some files did not convert; failures lists (input, exception) pairs."""

    def __init__(self, failures, total):
        lines = "".join(f"\n  {source}: {problem}" for source, problem in failures)
        super().__init__(f"{len(failures)} of {total} files failed:{lines}")
        self.failures = failures


PATTERN_FIELDS = ("stem", "name", "suffix", "parent", "index")


def check_pattern(pattern):
    """ValueError unless every field of the output pattern is one of PATTERN_FIELDS, used as it is
    (a format spec such as {index:04d} is fine; attributes, items and positional fields are not)."""
    try:
        fields = [(field, conversion) for _, field, _, conversion in string.Formatter().parse(pattern)
                  if field is not None]
    except ValueError as problem:
        raise ValueError(f"output pattern '{pattern}': {problem}") from None
    for field, conversion in fields:
        if field not in PATTERN_FIELDS or conversion is not None:
            shown = field + ("" if conversion is None else "!" + conversion)
            raise ValueError(f"output pattern '{pattern}' names {{{shown}}}; it takes "
                             + ", ".join("{" + name + "}" for name in PATTERN_FIELDS))


def output_paths(inputs, pattern):
    """The output path of each input; a bad pattern, or two inputs writing one output, raise ValueError."""
    check_pattern(pattern)
    outputs = []
    for index, source in enumerate(inputs):
        path = pathlib.Path(source)
        try:
            outputs.append(pattern.format(stem=path.stem, name=path.name, suffix=path.suffix,
                                          parent=str(path.parent), index=index))
        except ValueError as problem:
            raise ValueError(f"output pattern '{pattern}': {problem}") from None
    seen = {}
    for source, target in zip(inputs, outputs):
        if target in seen:
            raise ValueError(f"'{seen[target]}' and '{source}' would both be written to '{target}'")
        seen[target] = source
    return outputs


def convert_file(source, target):
    """Copies every frame of source into a store for target; answers target."""
    if os.path.exists(target) and os.path.samefile(source, target):
        raise corvane.Error(f"'{target}' is the input itself; converting would destroy it")
    pathlib.Path(target).parent.mkdir(parents=True, exist_ok=True)
    with corvane.open(source) as clip:
        store = None
        for frame in clip:
            # The first frame is the sample the store is shaped by.
            if store is None:
                store = corvane.store(target, frame)
            store.push(frame)
        if store is None:
            store = corvane.store(target)
        with store:
            pass
    return target


def local_client(workers):
    """A client of a new cluster of worker processes on the loopback interface."""
    from distributed import Client, LocalCluster

    # Failed tasks are reported by convert; the workers need not log them too.
    cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                           dashboard_address=None, silence_logs=logging.ERROR)
    return Client(cluster)


def convert(inputs, output_pattern, client=None, workers=None, timeout=None, on_progress=None):
    """Converts each input to the output the pattern names, one Dask task per file.

    Without a client a local cluster of `workers` processes (at most one per
    file and core) runs the tasks and is shut down afterwards. on_progress(done,
    total) is called as files finish. Answers the output paths in input order;
    raises BatchError naming every file that failed once all have run, and
    TimeoutError (cancelling what is left) after timeout seconds.
    """
    from distributed import wait

    inputs = [os.fspath(source) for source in inputs]
    outputs = output_paths(inputs, output_pattern)
    if not inputs:
        return []
    own = client is None
    if own:
        client = local_client(workers or min(len(inputs), os.cpu_count() or 1))
    try:
        futures = client.map(convert_file, inputs, outputs, pure=False)
        deadline = None if timeout is None else time.monotonic() + timeout
        pending = set(futures)
        while pending:
            remaining = None if deadline is None else max(deadline - time.monotonic(), 0.0)
            try:
                pending = wait(pending, timeout=remaining, return_when="FIRST_COMPLETED").not_done
            except TimeoutError:
                client.cancel(list(pending))
                raise TimeoutError(f"{len(pending)} of {len(inputs)} files not converted after {timeout} s") from None
            if on_progress:
                on_progress(len(inputs) - len(pending), len(inputs))
        failures = [(source, future.exception()) for source, future in zip(inputs, futures)
                    if future.status == "error"]
        if failures:
            raise BatchError(failures, len(inputs))
        return outputs
    finally:
        if own:
            cluster = client.cluster
            client.close()
            cluster.close()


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


def main(arguments=None):
    # Run as a module this file is __main__; the tasks must name corvane.batch's own functions.
    from corvane import batch

    parser = argparse.ArgumentParser(prog="python3 -m corvane.batch",
                                     description="Convert many media files as Dask tasks, one file per task.")
    parser.add_argument("inputs", nargs="+", help="input files or glob patterns ('in/*.flac')")
    parser.add_argument("output", help="output pattern with {stem}, {name}, {suffix}, {parent}, {index}")
    parser.add_argument("--scheduler", help="address of a running Dask scheduler (default: a local cluster)")
    parser.add_argument("--workers", type=int, help="worker processes of the local cluster")
    parsed = parser.parse_args(arguments)
    inputs = []
    for pattern in parsed.inputs:
        matches = sorted(glob.glob(pattern)) if glob.has_magic(pattern) else [pattern]
        if not matches:
            print(f"corvane.batch: no file matches '{pattern}'", file=sys.stderr)
            return 1
        inputs += matches
    client = None
    try:
        if parsed.scheduler:
            from distributed import Client

            client = Client(parsed.scheduler)
        batch.convert(inputs, parsed.output, client=client, workers=parsed.workers, on_progress=batch.ProgressBar())
    except (corvane.Error, ValueError, OSError) as problem:
        print(f"corvane.batch: {problem}", file=sys.stderr)
        return 1
    finally:
        if client is not None:
            client.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
