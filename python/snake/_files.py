"""Writing files whole or not at all: each under a temporary name in its folder,
renamed into place once written, so that a failure or a kill leaves no half-written
file under the real name."""

import os
import secrets
from contextlib import suppress
from pathlib import Path

PARTIAL_PREFIX = ".snake-partial-"


def _temporary(path):
    return path.with_name(f"{PARTIAL_PREFIX}{secrets.token_hex(6)}-{path.name}")


def write_whole(path, data):
    """Writes data to path through a temporary file in the same folder."""
    write_together({path: data})


def write_together(files):
    """Writes every {path: bytes, or an iterable of bytes for a file too large to
    hold at once}; when any cannot be written, none is left."""
    written = {}
    try:
        for path, data in files.items():
            path = Path(path)
            temporary = _temporary(path)
            try:
                with open(temporary, "xb") as stream:
                    written[temporary] = path
                    stream.writelines([data] if isinstance(data, bytes) else data)
            except OSError as error:  # told with the path asked for, not the temporary one
                raise OSError(error.errno, error.strerror, str(path)) from None
        for temporary, path in written.items():
            os.replace(temporary, path)
    except BaseException:
        for temporary in written:
            with suppress(OSError):
                os.unlink(temporary)
        raise
