"""python3 -m snake COMMAND ...: the package's command-line tools.

A command is a Command (snake/_command.py) registered under its name in COMMANDS.
"""

import argparse
import sys

from . import _batch, _segment_command
from ._web import command as _serve_command

COMMANDS = {
    "segment": _segment_command.COMMAND,
    "batch": _batch.COMMAND,
    "serve": _serve_command.COMMAND,
}


def build_parser():
    parser = argparse.ArgumentParser(prog="python3 -m snake",
                                     description="Tools around libsnake.")
    subcommands = parser.add_subparsers(dest="command", metavar="COMMAND", required=True)
    for name, command in COMMANDS.items():
        command.configure(subcommands.add_parser(name, help=command.help,
                                                 description=command.help))
    return parser


def main(argv=None):
    arguments = build_parser().parse_args(argv)
    return COMMANDS[arguments.command].run(arguments)


if __name__ == "__main__":
    sys.exit(main())
