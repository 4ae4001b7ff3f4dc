"""The prepared images of the files the page opened (snake.Image), kept so that a
second object, a re-run, a dragged seed or Try settings on the same file do no image
work again.

An upload is known by the SHA-256 of its bytes. The images are kept within a memory
budget (the library's memory for each, snake.Image.nbytes), the least recently used
going first; one larger than the whole budget (any, with a budget of 0) is used by its
request and not kept. One that a segmentation still holds is released when that ends.
Two requests for the same new file prepare it once: the second waits for the first.
"""

import collections
import hashlib
import threading
from concurrent.futures import Future

from .. import Image
from . import images


class PreparedImages:
    def __init__(self, budget_bytes):
        self.budget = budget_bytes
        self._lock = threading.Lock()
        self._images = collections.OrderedDict()  # digest -> Future of the Image, oldest first

    def image(self, data):
        """The prepared image of an uploaded file's bytes, made on first use."""
        digest = hashlib.sha256(data).digest()
        with self._lock:
            made = self._images.get(digest)
            first = made is None
            if first:
                made = self._images[digest] = Future()
            else:
                self._images.move_to_end(digest)
        if first:
            self._prepare(digest, data, made)
        return made.result()

    def _prepare(self, digest, data, made):
        try:
            made.set_result(Image(images.decode_grey(data)))
        except BaseException as error:
            with self._lock:
                self._images.pop(digest, None)
            made.set_exception(error)
            return
        with self._lock:
            if made.result().nbytes > self.budget:
                self._images.pop(digest, None)
            else:
                self._evict()

    def _evict(self):
        """Lets the least recently used images go until the rest fit the budget."""
        held = {digest: made.result().nbytes for digest, made in self._images.items()
                if made.done() and not made.exception()}
        total = sum(held.values())
        for digest in list(self._images):
            if total <= self.budget:
                break
            if digest in held:
                del self._images[digest]
                total -= held[digest]

    @property
    def nbytes(self):
        """The library's memory for the images kept."""
        with self._lock:
            return sum(made.result().nbytes for made in self._images.values()
                       if made.done() and not made.exception())
