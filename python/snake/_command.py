"""What a command of python3 -m snake provides."""

import argparse
from typing import Callable, NamedTuple


class Command(NamedTuple):
    help: str  # one line, shown in the list of commands
    configure: Callable[[argparse.ArgumentParser], None]  # adds the command's arguments
    run: Callable[[argparse.Namespace], int]  # does the work, returns the exit status
