// The keys (the "?" overlay lists them). They act wherever the focus is but in a field
// that takes typing; Enter and Space on a focused button or link are that control's.
"use strict";

const PLAIN_KEYS = {
  "Enter": () => segment(),
  "Delete": deleteSelected,
  "Backspace": deleteSelected,
  "n": () => selectNext(+1),
  "N": () => selectNext(-1),
  "b": () => chooseTool("box"),
  "l": () => chooseTool("loop"),
  "+": () => zoomStep(+1),
  "=": () => zoomStep(+1),
  "-": () => zoomStep(-1),
  "f": () => state.image && fitView(),
  "?": () => showKeys($("keys").hidden),
};

const takesTyping = (target) => target instanceof Element &&
    target.matches("input:not([type=range]):not([type=file]), select, textarea, [contenteditable]");
const ownsActivation = (target, key) => (key === "Enter" || key === " ") &&
    target instanceof Element && target.matches("button, a, summary, input[type=file]");

// Escape undoes what is open or under way, the innermost first.
function escape() {
  if (!$("keys").hidden) showKeys(false);
  else if (exportOpen()) showExportMenu(false);
  else if (state.pointer) cancelPointer();
  else if (running() || state.draft.length) stopOrClear();
  else if (state.sweep) closeSweep();
}

function showKeys(open) {
  $("keys").hidden = !open;
  if (open) $("keys-close").focus();
}

function chooseTool(tool) {
  state.tool = tool;
  for (const name of ["box", "loop"]) {
    $(`tool-${name}`).setAttribute("aria-checked", String(name === tool));
  }
}

// 1 to 9: that setting of the latest grid tried.
function pickNumbered(digit) {
  const trial = state.lastSweep && state.lastSweep.answer.trials[digit - 1];
  if (trial) pickTrial(trial);
}

function onKey(event) {
  const {key, target} = event;
  if (key === "Escape") {
    escape();
    return;
  }
  if (takesTyping(target) || ownsActivation(target, key) || event.altKey) return;
  if (event.ctrlKey || event.metaKey) {
    const letter = key.toLowerCase();
    if (letter === "z" || letter === "y") {
      event.preventDefault();
      if (letter === "y" || event.shiftKey) redo();
      else undo();
    }
    return;
  }
  if (key === " ") {
    event.preventDefault();  // Space pans; the page does not scroll
    state.spaceHeld = true;
    canvas.classList.add("grab");
  } else if (/^[1-9]$/.test(key)) {
    pickNumbered(Number(key));
  } else if (PLAIN_KEYS[key]) {
    event.preventDefault();
    PLAIN_KEYS[key]();
  }
}

function spaceReleased() {
  state.spaceHeld = false;
  canvas.classList.remove("grab");
}

document.addEventListener("keydown", onKey);
document.addEventListener("keyup", (event) => { if (event.key === " ") spaceReleased(); });
window.addEventListener("blur", spaceReleased);
