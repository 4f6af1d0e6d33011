"""A program using the package as an application would, checked by mypy --strict
against the package's type stubs (it is never run)."""
import errno

import numpy as np

import corvane


def first_frame_shape(uri: str) -> tuple[int, ...]:
    with corvane.open(uri) as clip:
        frame = clip[0]
        picture = frame.picture
        return picture.shape if picture is not None else ()


def copy_sound(source: str, target: str) -> int:
    clip = corvane.open(source)
    store = corvane.store(target, clip[0])
    pushed = 0
    for frame in clip:
        pushed += store.push(frame)
    store.complete()
    return pushed


def grey_batch(uri: str, indices: list[int]) -> "np.ndarray[object, np.dtype[np.uint8]]":
    batch = corvane.open(uri).get_batch(indices)
    return np.asarray(batch.mean(axis=-1), dtype=np.uint8)


def training_clips(uri: str) -> tuple[int, ...]:
    starts: list[int] = corvane.open(uri).decode_starts
    return corvane.sample_clips(uri, clip_length=4, num_clips=len(starts), step=2, seed=1).shape


def missing(path: str) -> bool:
    try:
        corvane.load_image(path)
    except corvane.Error as failure:
        return failure.errno == errno.ENOENT
    return False


def modules() -> list[str]:
    return [plugin.name + " " + ",".join(plugin.roles) for plugin in corvane.plugins() if plugin.usable]


def version() -> str:
    corvane.set_threads(corvane.threads() + 1)
    corvane.save_image("grey.png", np.zeros((2, 2), dtype=np.uint8))
    return corvane.__version__ + str(corvane.Frame(audio=np.zeros((4, 2), np.int16), rate=8000).rate)
