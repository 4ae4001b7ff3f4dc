"""The examples of the README and of docs/, run as a reader would run them, and their
links followed.

The fence says what runs: every ```c block is compiled against include/ and the built
libsnake.so and run, every ```python block runs on this interpreter with the package
on its path, and every ```sh block runs with bash in a fresh folder, with the built
tools and the command `snake` (python3 -m snake) on PATH. A block that must not run
here (apt-get, an install into the system, a server that runs until stopped) is
fenced as console or text. Each block that runs must exit with 0 within a minute.
"""

import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

import snake

ROOT = Path(__file__).resolve().parents[2]
README = ROOT / "README.md"
DOCUMENTS = [README, *sorted((ROOT / "docs").glob("*.md"))]
FENCE = re.compile(r"^```([^\n`]*)\n(.*?)^```$", re.MULTILINE | re.DOTALL)
RUN = {"c", "python", "sh"}
SHOWN = {"console", "text", "csv", "cmake", "json"}
TIMEOUT = 60


def fenced_blocks(path):
    """(language, text, line) of every fenced block of a Markdown file."""
    text = path.read_text()
    return [(match.group(1).strip(), match.group(2), text.count("\n", 0, match.start()) + 1)
            for match in FENCE.finditer(text)]


BLOCKS = [(path, *block) for path in DOCUMENTS for block in fenced_blocks(path) if block[0] in RUN]


def built_library():
    """The library the package loads and the build folder it lies in (its apps/ beside
    src/); skips when there is no build."""
    try:
        library = Path(snake.build_info().library)
    except snake.LibraryNotFoundError as error:
        pytest.skip(f"no libsnake build to run the examples on: {error}")
    return library, library.parents[1]


@pytest.fixture
def environment(tmp_path):
    """The environment of a reader in a fresh folder: the package and the library
    found, the build's tools and `snake` on PATH, `python3` this interpreter."""
    library, build = built_library()
    bin_dir = tmp_path / ".bin"
    bin_dir.mkdir()
    wrapper = bin_dir / "snake"
    wrapper.write_text(f'#!/bin/sh\nexec "{sys.executable}" -m snake "$@"\n')
    wrapper.chmod(0o755)
    (bin_dir / "python3").symlink_to(sys.executable)
    env = dict(os.environ, SNAKE_LIBRARY=str(library),
               PATH=os.pathsep.join([str(bin_dir), str(build / "apps"), os.environ["PATH"]]),
               PYTHONPATH=os.pathsep.join(filter(None, [str(ROOT / "python"),
                                                        os.environ.get("PYTHONPATH")])))
    return env, library


def run(command, env, cwd, what):
    done = subprocess.run(command, env=env, cwd=cwd, capture_output=True, text=True,
                          timeout=TIMEOUT)
    assert done.returncode == 0, (f"{what} exited with {done.returncode}\n"
                                  f"stdout:\n{done.stdout}\nstderr:\n{done.stderr}")
    return done


@pytest.mark.parametrize("path, language, text, line", BLOCKS,
                         ids=[f"{path.name}:{line} {language}" for path, language, _, line in BLOCKS])
def test_the_example_runs(path, language, text, line, environment, tmp_path):
    env, library = environment
    what = f"{path.name}'s {language} block at line {line}"
    if language == "c":
        source = tmp_path / "example.c"
        source.write_text(text)
        run(["cc", "-std=c99", "-Wall", "-Wextra", "-pedantic", "-Werror", str(source),
             f"-I{ROOT / 'include'}", str(library), f"-Wl,-rpath,{library.parent}",
             "-o", str(tmp_path / "example")], env, tmp_path, f"compiling {what}")
        run([str(tmp_path / "example")], env, tmp_path, what)
    elif language == "python":
        run([sys.executable, "-c", text], env, tmp_path, what)
    else:
        run(["bash", "-euo", "pipefail", "-c", text], env, tmp_path, what)


def test_every_fence_says_whether_it_runs():
    """A block fenced ```bash or without a language would be skipped unseen."""
    for path in DOCUMENTS:
        for language, _, line in fenced_blocks(path):
            assert language in RUN | SHOWN, (
                f"{path.name}:{line}: fence a block as one of {sorted(RUN)} to run it here, "
                f"or as one of {sorted(SHOWN)} to show it")
    in_readme = {language for path, language, _, _ in BLOCKS if path == README}
    assert in_readme == RUN, "the README runs an example in C, Python and the shell"


LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")
HEADING = re.compile(r"^#{1,6} +(.+?) *$", re.MULTILINE)


def anchors(path):
    """The anchors GitHub makes of a Markdown file's headings."""
    text = FENCE.sub("", path.read_text())
    return {re.sub(r"[^\w\- ]", "", heading.lower().replace("`", "")).replace(" ", "-")
            for heading in HEADING.findall(text)}


@pytest.mark.parametrize("path", DOCUMENTS, ids=[path.name for path in DOCUMENTS])
def test_every_link_reaches_its_file_and_heading(path):
    text = FENCE.sub("", path.read_text())
    for target in LINK.findall(text):
        if re.match(r"[a-z]+:", target):
            continue  # another site's
        file_part, _, anchor = target.partition("#")
        linked = (path.parent / file_part).resolve() if file_part else path
        assert linked.exists(), f"{path.name} links to {target}, which does not exist"
        if anchor and linked.suffix == ".md":
            assert anchor in anchors(linked), f"{path.name} links to {target}: no such heading"
