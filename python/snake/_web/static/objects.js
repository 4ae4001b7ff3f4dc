// The page's objects: each segmented seed polygon is kept with its colour, settings,
// stop, contour and region. One is selected at a time: the summary shows it, its
// seeds and its contour's points can be dragged (a contour so corrected is marked
// edited and exported as edited), and it can be re-run or deleted. files.js exports
// and imports them; history.js undoes their changes.
"use strict";

const OBJECT_COLOURS = [[255, 40, 40], [255, 170, 0], [40, 220, 90], [190, 90, 255],
                        [255, 80, 200], [60, 150, 255], [235, 235, 50], [0, 210, 200]];
const REGION_ALPHA = 80;
const FAILED_STOPS = ["collapsed", "exceeded"];

let objectsMade = 0;

const colourText = ([r, g, b]) => `rgb(${r}, ${g}, ${b})`;
const nextColour = () => OBJECT_COLOURS[objectsMade % OBJECT_COLOURS.length];

function newObject(seeds, colour) {
  objectsMade += 1;
  return {id: objectsMade, name: `Object ${objectsMade}`, colour, seeds: seeds.map((s) => s.slice()),
          points: [], contour: [], summary: null, geojson: null, edited: false, dragging: false,
          version: 0};
}

// A mask's PNG tinted in the object's colour, for the canvas to lay over the image.
async function shadedRegion(url, width, height, colour) {
  const layer = document.createElement("canvas");
  layer.width = width;
  layer.height = height;
  const layerContext = layer.getContext("2d");
  layerContext.drawImage(await loadPicture(url), 0, 0);
  const pixels = layerContext.getImageData(0, 0, width, height);
  const values = pixels.data;
  const shade = [...colour, REGION_ALPHA];
  for (let i = 0; i < values.length; i += 4) {
    const inside = values[i] > 127;
    for (let c = 0; c < 4; ++c) values[i + c] = inside ? shade[c] : 0;
  }
  layerContext.putImageData(pixels, 0, 0);
  return layer;
}

// The fields an object takes from an answer of /api/segment (or its stream's result).
async function resultFields(result, colour, mode) {
  return {
    spacing: result.spacing, pressure: result.pressure, solver: result.solver,
    mode: result.mode ?? mode, seeds: result.seeds, points: result.points,
    contour: result.contour, summary: {...result.summary}, geojson: result.geojson,
    contourPng: result.contour_png, regionPng: result.region_png, edited: false, dragging: false,
    regionLayer: await shadedRegion(result.region_png, result.width, result.height, colour),
  };
}

// A polygon's drawing by the server taken by the object: contour, region and areas;
// not when `wanted` says, once the region is shaded, that the drawing is stale.
async function takeDrawing(object, drawn, wanted = () => true) {
  const {width, height} = state.image;
  const layer = await shadedRegion(drawn.region_png, width, height, object.colour);
  if (!wanted()) return false;
  Object.assign(object, {contour: drawn.contour, contourPng: drawn.contour_png,
                         regionPng: drawn.region_png, regionLayer: layer, dragging: false});
  object.summary = {...object.summary, contour_pixels: drawn.contour_pixels,
                    region_pixels: drawn.region_pixels, contour_points: object.points.length};
  return true;
}

function drawPolygonOnServer(points) {
  const {width, height} = state.image;
  return askServer("/api/polygon", {width, height, points});
}

// ---- selection and summary ------------------------------------------------------

function select(object) {
  state.selected = object;
  if (object) showSettings(object);
  for (const id of ["rerun", "delete", "deselect"]) $(id).disabled = !object;
  listObjects();
  showSummary(object);
  objectsChanged();
  render();
}

// N and Shift+N: the object after (before) the selected one, round the list.
function selectNext(direction) {
  const count = state.objects.length;
  if (!count) return;
  const at = state.objects.indexOf(state.selected);
  const next = at < 0 ? (direction > 0 ? 0 : count - 1) : (at + direction + count) % count;
  select(state.objects[next]);
}

function listObjects() {
  const list = $("objects");
  list.replaceChildren();
  for (const object of state.objects) {
    const button = document.createElement("button");
    button.type = "button";
    button.dataset.id = object.id;
    button.classList.toggle("selected", object === state.selected);
    const swatch = document.createElement("span");
    swatch.className = "swatch";
    swatch.style.background = colourText(object.colour);
    const text = document.createElement("span");
    text.textContent = `${object.name}: ${object.summary.stop}${object.edited ? ", edited" : ""}`;
    text.classList.toggle("failed", FAILED_STOPS.includes(object.summary.stop));
    button.append(swatch, text);
    button.addEventListener("click", () => select(object));
    const item = document.createElement("li");
    item.append(button);
    list.append(item);
  }
}

function settingsText(object) {
  return `spacing ${object.spacing}, pressure ${object.pressure}, ${object.solver}` +
      (object.mode ? `, ${modeTitle(object.mode)}` : "");
}

function showSummary(object) {
  const summary = object ? object.summary : null;
  const show = (id, text) => { $(id).textContent = summary ? text() : "–"; };
  show("object-name", () => object.name + (object.edited ? " (contour edited by hand)" : ""));
  show("settings", () => settingsText(object));
  show("stop-reason", () => `${summary.stop} after ${summary.steps} steps`);
  show("contour-pixels", () => summary.contour_pixels);
  show("contour-points", () => summary.contour_points);
  show("region-pixels", () => `${summary.region_pixels} pixels`);
  show("diagnostic", () => summary.diagnostic || "none");
  show("time", () => (summary.seconds === null ? "–" : `${(summary.seconds * 1000).toFixed(0)} ms`));
  $("warning").textContent = summary && summary.warning ? `Warning: ${summary.warning}.` : "";
  $("warning").hidden = !(summary && summary.warning);
}

function deleteSelected() {
  if (!state.selected) return;
  if (state.run && state.run.target === state.selected) stopRun();
  record();
  state.objects = state.objects.filter((object) => object !== state.selected);
  select(null);
}

// A drag ended that moved its handle; `before` is the snapshot from its press. A seed
// moved: nothing to redraw on the server. A contour point moved: the object's contour
// is now the edited polygon, drawn and filled as the library draws.
function finishDrag(drag, before) {
  record(before);
  if (drag.kind === "seed") {
    changeDraft(() => {});
    objectsChanged();
    return;
  }
  drag.object.edited = true;
  redrawEdited(drag.object);
}

async function redrawEdited(object) {
  const version = ++object.version;
  const current = () => version === object.version;  // no later drag, nor an undo, since
  object.dragging = true;
  try {
    const drawn = await drawPolygonOnServer(object.points);
    if (!current() || !await takeDrawing(object, drawn, current)) return;
  } catch (error) {
    if (current()) showMessage(error.message, "error");
    return;
  }
  if (state.selected === object) select(object);
  else listObjects();
}
