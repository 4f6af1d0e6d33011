"""corvane: media inputs and stores with frames whose pictures and audio are
zero-copy NumPy views.

    clip = corvane.open("template:")     # any URI a plug-in serves
    for frame in clip:                     # from the current position to the end
        frame.picture                      # (height, width, 3) uint8 view
    clip.get_batch([3, 900, 17])           # (3, height, width, 3), each GOP decoded once
    corvane.sample_clips(uri, clip_length=8, num_clips=4, step=2, seed=1)
    corvane.play("movie.mp4")              # in a window, with its sound, in step
    corvane.store("screen:")               # a window frames are pushed into
    corvane.Error                          # an OSError carrying the library's reason

Every call that decodes, loads, seeks, pushes or waits lets the GIL go.
"""
from typing import NamedTuple

from ._corvane import (__version__, Error, Frame, Input, Store, load_image, open, play, save_image, set_threads, store,
                       threads)
from ._corvane import _plugins
from .sampling import clip_starts, sample_clips

__all__ = ["__version__", "Error", "Frame", "Input", "Plugin", "Store", "clip_starts", "load_image", "open", "plugins",
           "play", "sample_clips", "save_image", "set_threads", "store", "threads"]

class Plugin(NamedTuple):
    """A plug-in module found by the framework; reason says why it is not usable."""
    name: str
    type: str
    roles: "list[str]"
    accepts: "list[str]"
    usable: bool
    reason: str
    library: str


def plugins(load: bool = False) -> "list[Plugin]":
    """Every plug-in module found, usable or not, in search order. A module is
    judged by its manifest and files (where they lie, who may write them, the
    ABI its library exports) without running any of its code; load=True opens
    each library too, and usable then says whether it loads."""
    return [Plugin(**row) for row in _plugins(load)]
