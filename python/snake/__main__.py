"""python3 -m snake COMMAND ...: the package's command-line tools.

A command is a Command (snake/_command.py) registered under its name in COMMANDS.
"""

import argparse
import sys
from pathlib import Path

from . import __version__, _batch, _library, _segment_command
from ._web import command as _serve_command

COMMANDS = {
    "segment": _segment_command.COMMAND,
    "batch": _batch.COMMAND,
    "serve": _serve_command.COMMAND,
}


_VERSION_HELP = ("show the versions of the package, libsnake, OpenCV and the LAPACK in use, "
                 "and exit")


def _print_version():
    """The package's version and the library's own words on what it runs on (which
    library file, OpenCV, the LAPACK), as snake-cli --version says them."""
    try:
        library = _library.build_info_text()
    except OSError as error:
        library = f"libsnake not found: {error}"
    print(f"snake {__version__} (Python package)\n{library}")


def _unknown_option(parser, argv):
    """The first word of argv that is an option neither the tools nor the command it
    names take, or None."""
    known = set(parser._option_string_actions)
    commands = parser._subparsers._group_actions[0].choices
    named = next((word for word in argv if word in commands), None)
    if named is not None:
        known |= set(commands[named]._option_string_actions)
    for word in argv:
        if word.startswith("-") and word != "-" and word.split("=")[0] not in known:
            return word
    return None


def program_name(argv0=None):
    """The name the tools were started by: snake, or python3 -m snake."""
    name = Path(argv0 if argv0 is not None else sys.argv[0]).name
    return "python3 -m snake" if name in ("__main__.py", "") else name


def build_parser(prog=None):
    parser = argparse.ArgumentParser(prog=prog or program_name(),
                                     description="Tools around libsnake.")
    parser.add_argument("--version", action="store_true", help=_VERSION_HELP)
    subcommands = parser.add_subparsers(dest="command", metavar="COMMAND", required=True)
    for name, command in COMMANDS.items():
        sub = subcommands.add_parser(name, help=command.help, description=command.help)
        sub.add_argument("--version", action="store_true", help=_VERSION_HELP)
        command.configure(sub)
    return parser


# Options whose value may start with a minus: argparse takes "-0.3,0" for an option.
_SIGNED_VALUES = ("--pressure", "--sweep-pressures")


def _joined_signed_values(argv):
    """argv with each signed option joined to its value ("--sweep-pressures=-0.3,0")."""
    joined, rest = [], list(argv)
    while rest:
        word = rest.pop(0)
        if word in _SIGNED_VALUES and rest and rest[0].startswith("-"):
            word = f"{word}={rest.pop(0)}"
        joined.append(word)
    return joined


def main(argv=None):
    argv = _joined_signed_values(sys.argv[1:] if argv is None else argv)
    parser = build_parser()
    if "--version" in argv and "-h" not in argv and "--help" not in argv:
        # After every option is known, so that an unknown one is still an error.
        unknown = _unknown_option(parser, argv)
        if unknown is not None:
            parser.error(f"unrecognized arguments: {unknown}")
        _print_version()
        return 0
    arguments = parser.parse_args(argv)
    return COMMANDS[arguments.command].run(arguments)


if __name__ == "__main__":
    sys.exit(main())
