"""Clips of frames for training: clip starts drawn at random or spaced evenly
over a movie, as torchcodec's samplers draw them, each clip the frames
start, start + step, ... of one batch, so every frame is exact and each
stretch between keyframes is decoded once for all the clips."""
from typing import Any, Optional

import numpy as np
import numpy.typing

from ._corvane import open as open_input

SAMPLINGS = ("random", "regular")


def clip_starts(frames: int, clip_length: int, num_clips: int, step: int = 1, seed: Optional[int] = None,
                sampling: str = "random") -> "list[int]":
    """The first frame of each clip, increasing: drawn uniformly (seeded by seed) among the starts whose
    clip fits in `frames`, or for "regular" spaced evenly from the first such start to the last."""
    for name, value in (("clip_length", clip_length), ("num_clips", num_clips), ("step", step)):
        if not isinstance(value, (int, np.integer)) or isinstance(value, bool) or value < 1:
            raise ValueError(f"{name} must be a whole number of 1 or more, not {value!r}")
    if sampling not in SAMPLINGS:
        raise ValueError(f"sampling must be one of {', '.join(SAMPLINGS)}, not {sampling!r}")
    span = (clip_length - 1) * step + 1
    if span > frames:
        raise ValueError(f"a clip of {clip_length} frames {step} apart spans {span} frames; the input has {frames}")
    last = frames - span
    if sampling == "regular":
        return [int(start) for start in np.linspace(0, last, num_clips).astype(np.int64)]
    return sorted(int(start) for start in np.random.default_rng(seed).integers(0, last + 1, num_clips))


def sample_clips(uri: Any, clip_length: int, num_clips: int, step: int = 1, seed: Optional[int] = None,
                 sampling: str = "random", decoders: int = 0) -> "numpy.typing.NDArray[Any]":
    """num_clips clips of clip_length frames, step apart, from the movie at uri, as one
    (num_clips, clip_length, height, width, channels) array of exact frames. sampling: "random"
    (starts drawn with a generator seeded by seed) or "regular" (evenly spaced). decoders as in
    Input.get_batch."""
    with open_input(uri) as clip:
        starts = clip_starts(len(clip), clip_length, num_clips, step, seed, sampling)
        offsets = np.arange(clip_length, dtype=np.int64) * step
        indices = (np.asarray(starts, dtype=np.int64)[:, None] + offsets[None, :]).reshape(-1)
        frames = clip.get_batch(indices, decoders=decoders)
    return frames.reshape(num_clips, clip_length, *frames.shape[1:])
