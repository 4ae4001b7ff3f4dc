// The buttons, menus and fields wired to what they do; loaded last, once every part of
// the page is defined.
"use strict";

function onFile(id, open) {
  $(id).addEventListener("change", (event) => {
    const file = event.target.files[0];
    event.target.value = "";  // the same file can be opened again
    if (file) open(file);
  });
}

const clicks = {
  "sample": openSample,
  "undo": undo,
  "redo": redo,
  "clear": clearDraft,
  "segment": () => segment(),
  "stop": () => state.run && state.run.cancel(),
  "try-settings": trySettings,
  "sweep-close": closeSweep,
  "rerun": () => state.selected && segment(state.selected),
  "delete": deleteSelected,
  "deselect": () => select(null),
  "tool-box": () => chooseTool("box"),
  "tool-loop": () => chooseTool("loop"),
  "zoom-in": () => zoomStep(+1),
  "zoom-out": () => zoomStep(-1),
  "zoom-actual": zoomToActual,
  "zoom-fit": () => state.image && fitView(),
  "help": () => showKeys($("keys").hidden),
  "keys-close": () => showKeys(false),
  "export": () => showExportMenu(!exportOpen()),
  "export-overlay": () => { $("export-overlay").href = overlayPng(); },
};
for (const [id, action] of Object.entries(clicks)) $(id).addEventListener("click", action);
onFile("file", openFile);
onFile("import", importFile);

// A button clicked with the mouse gives the focus back, so that the keys act on the
// image (Enter segments rather than presses the button again).
document.addEventListener("click", (event) => {
  const control = event.target instanceof Element && event.target.closest("button, summary");
  if (control && event.detail > 0) control.blur();
});

// The Export menu closes when one of its files is taken or the page is clicked elsewhere.
document.addEventListener("pointerdown", (event) => {
  if (exportOpen() && !event.target.closest(".menu")) showExportMenu(false);
});
$("export-menu").addEventListener("click", (event) => {
  if (event.target.closest("a[href]")) setTimeout(() => showExportMenu(false));
});
$("keys").addEventListener("click", (event) => { if (event.target === $("keys")) showKeys(false); });

new ResizeObserver(fitCanvasToViewport).observe($("viewport"));

showSetting("spacing", (value) => `${value} px`);
showSetting("pressure", (value) => value.toFixed(2));
$("mode").addEventListener("change", showModeExplanation);
// The settings start from the package's defaults, which the server knows.
askServer("/api/defaults").then(takeDefaults).catch((error) => showMessage(error.message, "error"));
