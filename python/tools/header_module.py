"""Writes snake/_header.py, the C interface of include/snake.h as Python: its constants,
its structs as ctypes structures and the types of its functions.

    python3 python/tools/header_module.py [HEADER] [MODULE]

The package's build (setup.py) runs it, and a test holds the module in the tree to
what it writes, so the package never keeps a copy of the header's numbers by hand.
It reads this header's own plain style: one-line integer and float defines, typedef
structs of scalar, pointer and char-array fields, and one-line-per-argument-list
prototypes marked SNAKE_API.
"""

import re
import sys
from pathlib import Path

PYTHON_DIR = Path(__file__).resolve().parent.parent
HEADER = PYTHON_DIR.parent / "include" / "snake.h"
MODULE = PYTHON_DIR / "snake" / "_header.py"

_SCALARS = {"int": "ctypes.c_int", "int32_t": "ctypes.c_int32", "uint32_t": "ctypes.c_uint32",
            "uint8_t": "ctypes.c_uint8", "double": "ctypes.c_double", "size_t": "ctypes.c_size_t",
            "char": "ctypes.c_char", "float": "ctypes.c_float"}
_POINTERS = {"void": "ctypes.c_void_p", "char": "ctypes.c_char_p"}
_DEFINE = re.compile(r"^#define SNAKE_(\w+) +((?:\([-\w *+()]+\))|[-\w.]+)\s*(?:/\*.*)?$")
_STRUCT = re.compile(r"typedef struct Snake(\w+) \{(.*?)\} Snake\1;", re.S)
_FIELD = re.compile(r"^\s*([\w ]+?)\s*(\*?)\s*(\w+)(?:\[(\d+)\])?;", re.M)
_CALLBACK = re.compile(r"typedef (\w+) \(\*Snake(\w+)\)\(([^)]*)\);", re.S)
_FUNCTION = re.compile(r"^SNAKE_API ([\w ]+?)\s*(\*?)\s*(\w+)\(([^)]*)\);", re.M | re.S)
_OPAQUE = re.compile(r"typedef struct Snake(\w+) Snake\1;")


def _type(name, pointer, opaque):
    name = name.replace("const ", "").strip()
    if name.startswith("Snake") and name[5:] in opaque:
        return "ctypes.c_void_p" if pointer else None
    if name.endswith("Callback"):
        return _constant_name(name[5:])
    if name.startswith("Snake"):
        return f"ctypes.POINTER({name[5:]})" if pointer else name[5:]
    if pointer:
        return _POINTERS[name] if name in _POINTERS else f"ctypes.POINTER({_SCALARS[name]})"
    return None if name == "void" else _SCALARS[name]


def _constant_name(camel):
    return re.sub(r"(?<=[a-z])(?=[A-Z])", "_", camel).upper()


def _arguments(text, opaque):
    if text.strip() == "void":
        return []
    types = []
    for argument in text.split(","):
        match = re.match(r"\s*([\w ]+?)\s*(\*?)\s*\w+\s*$", argument)
        types.append(_type(match.group(1), match.group(2), opaque))
    return types


def _value(text):
    text = re.sub(r"(\d)LL\b", r"\1", text)
    return re.sub(r"\bSNAKE_(\w+)", r"\1", text)


def module_text(header_text):
    """The module's source for the header's text."""
    opaque = set(_OPAQUE.findall(header_text))
    lines = ['"""The C interface of include/snake.h, written by python/tools/header_module.py:',
             'do not edit; run that script after changing the header."""', "",
             "import ctypes", ""]
    for line in header_text.replace("\\\n", " ").splitlines():
        match = _DEFINE.match(line)
        if match and not match.group(1).startswith(("API", "H")):
            lines.append(f"{match.group(1)} = {_value(match.group(2))}")
    for result, name, arguments in _CALLBACK.findall(header_text):
        types = ", ".join([_type(result, "", opaque)] + _arguments(arguments, opaque))
        lines += ["", f"{_constant_name(name)} = ctypes.CFUNCTYPE({types})"]
    for name, body in _STRUCT.findall(header_text):
        body = re.sub(r"/\*.*?\*/", "", body, flags=re.S)
        fields = []
        for kind, pointer, field, length in _FIELD.findall(body):
            ctype = _type(kind, pointer, opaque)
            fields.append(f'("{field}", {ctype} * {length})' if length else f'("{field}", {ctype})')
        lines += ["", "", f"class {name}(ctypes.Structure):", f'    """Snake{name}."""',
                  "    _fields_ = [" + ",\n                ".join(fields) + "]"]
    lines += ["", "", "# Each function's result type and argument types.", "FUNCTIONS = {"]
    for result, pointer, name, arguments in _FUNCTION.findall(header_text):
        arguments = re.sub(r"\s+", " ", arguments)
        types = ", ".join(_arguments(arguments, opaque))
        lines.append(f'    "{name}": ({_type(result, pointer, opaque)}, [{types}]),')
    lines.append("}")
    return "\n".join(lines) + "\n"


def main(argv):
    header = Path(argv[1]) if len(argv) > 1 else HEADER
    module = Path(argv[2]) if len(argv) > 2 else MODULE
    module.write_text(module_text(header.read_text()))


if __name__ == "__main__":
    main(sys.argv)
