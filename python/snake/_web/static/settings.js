// The settings panel, filled from GET /api/defaults: the point spacing, the pressure,
// the mode of segmentation when the server offers a choice of modes ("modes", each a
// name or {name, title, explanation}, and the default "mode"), and, folded away under
// Advanced, the solver. A mode is sent with a request only when the server lists modes.
"use strict";

const SOLVER_TITLES = {banded: "banded (fast)", svd: "SVD (original, slow)"};

const offered = {modes: [], fewestSeeds: 3};

const modeEntry = (mode) => (typeof mode === "string" ? {name: mode} : mode);
const modeTitle = (name) => {
  const entry = offered.modes.find((mode) => mode.name === name);
  return (entry && entry.title) || name;
};

function settings() {
  return {spacing: Number($("spacing").value), pressure: Number($("pressure").value),
          solver: $("solver").value, ...(offered.modes.length ? {mode: $("mode").value} : {})};
}

// The fields of a segment request for these settings.
function requestSettings({spacing, pressure, solver, mode}) {
  return {spacing, pressure, solver, ...(offered.modes.length && mode ? {mode} : {})};
}

function showSettings({spacing, pressure, solver, mode}) {
  $("spacing").value = spacing;
  $("pressure").value = pressure;
  $("solver").value = solver;
  if (mode && offered.modes.some((entry) => entry.name === mode)) $("mode").value = mode;
  for (const id of ["spacing", "pressure"]) $(id).dispatchEvent(new Event("input"));
  showModeExplanation();
}

function fillChoices(select, entries) {
  select.replaceChildren(...entries.map(({name, title}) =>
    Object.assign(document.createElement("option"), {value: name, textContent: title || name})));
}

function showSetting(id, format) {
  const update = () => { $(`${id}-value`).textContent = format(Number($(id).value)); };
  $(id).addEventListener("input", update);
  update();
}

function showModeExplanation() {
  const entry = offered.modes.find((mode) => mode.name === $("mode").value);
  $("mode-explanation").textContent = (entry && entry.explanation) || "";
}

function takeDefaults(defaults) {
  offered.fewestSeeds = defaults.fewest_seeds;
  offered.modes = Array.isArray(defaults.modes) ? defaults.modes.map(modeEntry) : [];
  fillChoices($("mode"), offered.modes);
  $("mode-setting").hidden = offered.modes.length === 0;
  $("mode").disabled = offered.modes.length < 2;
  fillChoices($("solver"), (defaults.solvers || [defaults.solver]).map(
    (name) => ({name, title: SOLVER_TITLES[name]})));
  showSettings(defaults);
}
