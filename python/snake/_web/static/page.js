// The page: open an image, click a seed polygon around each object, segment it on the
// server and keep it as an object. Coordinates: image pixel (x, y), x the column and y
// the row; the canvas shows the image at `state.scale` CSS pixels per image pixel, and
// a click at canvas position p (CSS pixels from the canvas's top-left corner) is image
// pixel floor(p / scale). objects.js holds the objects, sweep.js the grid of settings,
// server.js the requests.
"use strict";

const ZOOM_LEVELS = [0.125, 0.25, 0.5, 1, 2, 4, 8, 16];
const SEED_COLOUR = "#22d3ee";
const HANDLE_COLOUR = "#ffffff";
const GRAB_RADIUS = 6;  // CSS pixels from a seed or contour point that a press takes it

const $ = (id) => document.getElementById(id);
const canvas = $("canvas");
const context = canvas.getContext("2d");

const state = {
  image: null,        // {file: data URL sent to the server, name, width, height, picture: <img>}
  draft: [],          // the seeds of the next object, [[x, y], ...]
  objects: [],        // the segmented objects, in order (objects.js)
  selected: null,     // one of them, or null
  scale: 1,
  fewestSeeds: 3,
  run: null,          // the latest segmentation (a Run); older ones are dropped
  live: null,         // the evolving contour last drawn, [[x, y], ...]
  drag: null,         // {kind: "seed" | "point", list, index, object, moved}
  hover: null,        // the handle under the pointer, [x, y] on the canvas
  sweep: null,        // the grid of settings shown, {answer, target} (sweep.js)
  drawnSteps: [],     // the steps drawn during the latest run
  firstDrawn: null,   // milliseconds from Segment to the first contour drawn
  finishedAfter: null,  // milliseconds from Segment to the final region shown
};

function showMessage(text, kind = "") {
  $("message").textContent = text;
  $("message").title = text;  // the whole of a line too long for the bar
  $("message").className = kind;
}

function loadPicture(url) {
  const picture = new Image();
  picture.src = url;
  return picture.decode().then(() => picture);
}

function readFile(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result);
    reader.onerror = () => reject(new Error(`cannot read ${file.name}`));
    reader.readAsDataURL(file);
  });
}

function settings() {
  return {spacing: Number($("spacing").value), pressure: Number($("pressure").value),
          solver: $("solver").value};
}

function showSettings({spacing, pressure, solver}) {
  $("spacing").value = spacing;
  $("pressure").value = pressure;
  $("solver").value = solver;
  for (const id of ["spacing", "pressure"]) $(id).dispatchEvent(new Event("input"));
}

// ---- image ------------------------------------------------------------------

async function showImage(preview, file, name) {
  state.image = {file, name, width: preview.width, height: preview.height,
                 picture: await loadPicture(preview.png)};
  if (state.run) state.run.cancel();
  state.run = null;
  state.objects = [];
  closeSweep();
  changeDraft((seeds) => seeds.splice(0));
  select(null);
  $("image-name").textContent = name;
  $("image-size").textContent = `${preview.width} × ${preview.height}` +
      (preview.colour ? " (colour, segmented in grey)" : "");
  $("empty").hidden = true;
  canvas.hidden = false;
  setScale(fitScale());
  showMessage("");
}

async function openFile(file) {
  showMessage(`Reading ${file.name}…`, "busy");
  try {
    const data = await readFile(file);
    await showImage(await askServer("/api/image", {image: data}), data, file.name);
  } catch (error) {
    showMessage(error.message, "error");
  }
}

async function openSample() {
  try {
    const sample = await askServer("/api/sample");
    await showImage(sample, sample.png, sample.name);
  } catch (error) {
    showMessage(error.message, "error");
  }
}

// ---- seeds and handles --------------------------------------------------------

function pixelAt(event) {
  const box = canvas.getBoundingClientRect();
  const clamp = (value, size) => Math.min(Math.max(value, 0), size - 1);
  return [clamp(Math.floor((event.clientX - box.left) / state.scale), state.image.width),
          clamp(Math.floor((event.clientY - box.top) / state.scale), state.image.height)];
}

// The pointer in image coordinates, between pixels, inside the image.
function positionAt(event) {
  const box = canvas.getBoundingClientRect();
  const clamp = (value, size) => Math.min(Math.max(value, 0), size - 1);
  const round = (value) => Math.round(value * 100) / 100;
  return [round(clamp((event.clientX - box.left) / state.scale, state.image.width)),
          round(clamp((event.clientY - box.top) / state.scale, state.image.height))];
}

function changeDraft(change) {
  change(state.draft);
  const count = state.draft.length;
  $("seed-count").textContent = `${count} seed${count === 1 ? "" : "s"}`;
  render();
}

const seedCentre = ([x, y]) => [(x + 0.5) * state.scale, (y + 0.5) * state.scale];
const pointCentre = ([x, y]) => [x * state.scale, y * state.scale];

// The seed or contour point a press at the event takes: the draft's seeds while there
// are any (placing an object moves nothing else), else the selected object's seeds,
// then its contour's points; null when none is near.
function handleAt(event) {
  const box = canvas.getBoundingClientRect();
  const at = [event.clientX - box.left, event.clientY - box.top];
  const candidates = [{kind: "seed", list: state.draft, centre: seedCentre}];
  if (state.selected && state.draft.length === 0) {
    candidates.push({kind: "seed", list: state.selected.seeds, centre: seedCentre,
                     object: state.selected},
                    {kind: "point", list: state.selected.points, centre: pointCentre,
                     object: state.selected});
  }
  for (const candidate of candidates) {
    let best = null, nearest = GRAB_RADIUS;
    candidate.list.forEach((item, index) => {
      const [x, y] = candidate.centre(item);
      const distance = Math.hypot(x - at[0], y - at[1]);
      if (distance <= nearest) [best, nearest] = [index, distance];
    });
    if (best !== null) return {...candidate, index: best, moved: false};
  }
  return null;
}

function moveHandle(drag, event) {
  drag.list[drag.index] = drag.kind === "seed" ? pixelAt(event) : positionAt(event);
  drag.moved = true;
  if (drag.kind === "point") drag.object.dragging = true;
  render();
}

// ---- zoom -------------------------------------------------------------------

function fitScale() {
  const viewport = $("viewport");
  const fit = Math.min(viewport.clientWidth / state.image.width,
                       viewport.clientHeight / state.image.height);
  // A multiple of 1/64: browsers lay out in 1/64 CSS pixels, so the canvas is then
  // exactly width * scale wide, the width that clicks are mapped through.
  return Math.max(Math.floor(fit * 64), 1) / 64;
}

function setScale(scale) {
  state.scale = scale;
  $("zoom-value").textContent = `${Math.round(scale * 1000) / 10}%`;
  render();
}

function zoomStep(direction) {
  if (!state.image) return;
  const levels = direction > 0 ? ZOOM_LEVELS.filter((level) => level > state.scale * 1.001)
                               : ZOOM_LEVELS.filter((level) => level < state.scale / 1.001);
  if (levels.length) setScale(direction > 0 ? levels[0] : levels[levels.length - 1]);
}

// ---- drawing ----------------------------------------------------------------

function render() {
  if (!state.image) return;
  const {width, height, picture} = state.image;
  const scale = state.scale;
  const ratio = window.devicePixelRatio || 1;
  canvas.style.width = `${width * scale}px`;
  canvas.style.height = `${height * scale}px`;
  canvas.width = Math.round(width * scale * ratio);
  canvas.height = Math.round(height * scale * ratio);
  context.setTransform(ratio, 0, 0, ratio, 0, 0);
  context.imageSmoothingEnabled = scale < 1;  // enlarged pixels stay square
  context.drawImage(picture, 0, 0, width * scale, height * scale);
  context.imageSmoothingEnabled = false;
  for (const object of state.objects) {
    if (object.regionLayer) context.drawImage(object.regionLayer, 0, 0, width * scale, height * scale);
  }
  drawSeeds(state.draft, SEED_COLOUR, true);
  if (state.selected) drawSeeds(state.selected.seeds, HANDLE_COLOUR, false);
  // The selected contour last, over the others.
  const order = state.objects.filter((o) => o !== state.selected).concat(state.selected || []);
  for (const object of order) {
    if (state.live && state.run && state.run.target === object) continue;
    if (object.dragging) drawPolygon(object.points, colourText(object.colour));
    else drawPixels(object.contour, colourText(object.colour));
  }
  if (state.live) drawPolygon(state.live, colourText(state.run.colour));
  if (state.hover) {
    context.strokeStyle = HANDLE_COLOUR;
    context.lineWidth = 1.5;
    context.beginPath();
    context.arc(state.hover[0], state.hover[1], GRAB_RADIUS, 0, 2 * Math.PI);
    context.stroke();
  }
}

function drawSeeds(seeds, colour, closed) {
  const centres = seeds.map(seedCentre);
  context.strokeStyle = colour;
  context.fillStyle = colour;
  context.lineWidth = 1.5;
  context.setLineDash(closed ? [] : [4, 3]);
  if (centres.length > 1) {
    context.beginPath();
    centres.forEach(([x, y], i) => (i ? context.lineTo(x, y) : context.moveTo(x, y)));
    context.closePath();
    context.stroke();
  }
  context.setLineDash([]);
  for (const [x, y] of centres) {
    context.beginPath();
    context.arc(x, y, closed ? 3.5 : 2.5, 0, 2 * Math.PI);
    context.fill();
  }
}

function drawPixels(pixels, colour) {
  const scale = state.scale;
  const size = Math.max(scale, 1);  // zoomed out, a pixel stays visible
  context.fillStyle = colour;
  for (const [x, y] of pixels) context.fillRect(x * scale, y * scale, size, size);
}

function drawPolygon(points, colour) {
  context.strokeStyle = colour;
  context.lineWidth = 2;
  context.beginPath();
  points.map(pointCentre).forEach(([x, y], i) => (i ? context.lineTo(x, y) : context.moveTo(x, y)));
  context.closePath();
  context.stroke();
}

// ---- segmenting ---------------------------------------------------------------
// POST /api/segment/stream answers one JSON message a line: "start" (with the id that
// /api/cancel takes), "step" (the contour after a snake step), then "result" or
// "error". Steps may arrive faster than the screen shows them; they are played back
// one an animation frame, skipping ahead when more than a few wait.

// One running segmentation: of the draft (target null: a new object) or of an object.
class Run {
  constructor(image, seeds, target) {
    this.image = image;
    this.seeds = seeds.map((seed) => seed.slice());
    this.target = target;
    this.colour = target ? target.colour : nextColour();
    this.id = null;
    this.queue = [];
    this.ended = null;  // the result or error message, once the stream has ended
    this.cancelled = false;
    this.clicked = performance.now();
  }

  get current() { return state.run === this; }

  take(message) {
    if (message.type === "start") {
      this.id = message.id;
      if (this.cancelled) this.cancel();
      else $("stop").disabled = false;
    } else if (message.type === "step") {
      this.queue.push(message);
      if (this.queue.length === 1) requestAnimationFrame(() => this.play());
    } else {
      this.ended = message;
      if (this.queue.length === 0) this.finish();
    }
  }

  play() {
    if (!this.current || this.queue.length === 0) return;
    const skip = Math.max(1, Math.floor(this.queue.length / 4));
    const message = this.queue.splice(0, skip).pop();
    state.live = message.points;
    state.drawnSteps.push(message.step);
    if (state.firstDrawn === null) state.firstDrawn = performance.now() - this.clicked;
    showMessage(`Step ${message.step}…`, "busy");
    render();
    if (this.queue.length) requestAnimationFrame(() => this.play());
    else if (this.ended) this.finish();
  }

  async finish() {
    if (!this.current) return;
    const message = this.ended;
    try {
      if (message.type === "error") throw new Error(message.error);
      const object = this.target || newObject(this.seeds, this.colour);
      await takeResult(object, message);
      if (!this.current || this.image !== state.image) return;
      state.live = null;
      if (!this.target) {
        state.objects.push(object);
        if (sameSeeds(state.draft, this.seeds)) changeDraft((seeds) => seeds.splice(0));
      }
      state.finishedAfter = performance.now() - this.clicked;
      select(object);
      showOutcome(object);
    } catch (error) {
      if (this.current) failed(error);
    } finally {
      if (this.current) $("stop").disabled = true;
    }
  }

  cancel() {
    this.cancelled = true;
    if (this.id) serverFetch("/api/cancel", {id: this.id}).catch(() => {});
  }
}

const sameSeeds = (a, b) => JSON.stringify(a) === JSON.stringify(b);

// A run that did not end in a contour: its message, and no result in the summary.
function failed(error) {
  state.live = null;
  select(null);
  showMessage(error.message, "error");
}

function showOutcome(object) {
  const {stop, steps, contour_pixels: pixels, warning} = object.summary;
  if (warning) showMessage(`${object.name}: ${stop} after ${steps} steps: ${warning}`, "warning");
  else showMessage(`Done: ${object.name}, ${stop} after ${steps} steps, ${pixels} contour pixels.`);
}

// Segments the draft's seeds into a new object, or the target object's seeds again.
async function segment(target = null) {
  if (!state.image) {
    showMessage("open an image or pick the sample first", "error");
    return;
  }
  if (state.run) state.run.cancel();  // a new Segment replaces the running one
  const run = state.run = new Run(state.image, target ? target.seeds : state.draft, target);
  state.drawnSteps = [];
  state.firstDrawn = state.finishedAfter = null;
  showMessage("Segmenting…", "busy");
  try {
    const response = await serverFetch("/api/segment/stream",
                                       {image: run.image.file, seeds: run.seeds, ...settings()});
    if (!response.ok) {
      let answer = {};
      try { answer = await response.json(); } catch { /* no JSON: the status says it */ }
      throw new Error(answer.error || `the server answered ${response.status}`);
    }
    await readLines(response, (message) => run.take(message));
    if (!run.ended) throw new Error("the stream ended early");
  } catch (error) {
    if (run.current) {
      failed(error);
      $("stop").disabled = true;
    }
  }
}

// ---- wiring -------------------------------------------------------------------

function showSetting(id, format) {
  const update = () => { $(`${id}-value`).textContent = format(Number($(id).value)); };
  $(id).addEventListener("input", update);
  update();
}

// The settings start from the package's defaults, which the server knows.
askServer("/api/defaults").then((defaults) => {
  state.fewestSeeds = defaults.fewest_seeds;
  showSetting("spacing", (value) => `${value} px`);
  showSetting("pressure", (value) => value.toFixed(2));
  showSettings(defaults);
}).catch((error) => showMessage(error.message, "error"));

function onFile(id, open) {
  $(id).addEventListener("change", (event) => {
    const file = event.target.files[0];
    event.target.value = "";  // the same file can be opened again
    if (file) open(file);
  });
}
onFile("file", openFile);
onFile("import", importFile);
$("sample").addEventListener("click", openSample);
$("undo").addEventListener("click", () => changeDraft((seeds) => seeds.pop()));
$("clear").addEventListener("click", () => changeDraft((seeds) => seeds.splice(0)));
$("segment").addEventListener("click", () => segment());
$("stop").addEventListener("click", () => state.run && state.run.cancel());
$("try-settings").addEventListener("click", trySettings);
$("sweep-close").addEventListener("click", closeSweep);
$("rerun").addEventListener("click", () => state.selected && segment(state.selected));
$("delete").addEventListener("click", deleteSelected);
$("deselect").addEventListener("click", () => select(null));
$("download-overlay").addEventListener("click", () => { $("download-overlay").href = overlayPng(); });
$("zoom-in").addEventListener("click", () => zoomStep(+1));
$("zoom-out").addEventListener("click", () => zoomStep(-1));
$("zoom-actual").addEventListener("click", () => state.image && setScale(1));
$("zoom-fit").addEventListener("click", () => state.image && setScale(fitScale()));

// A press on a seed or on a point of the selected contour drags it; a click elsewhere
// places a seed of the draft, and so does one on the selected object that moved nothing.
let press = null;
canvas.addEventListener("pointerdown", (event) => {
  press = null;
  if (!state.image || event.button !== 0) return;
  state.drag = press = handleAt(event);
  if (state.drag) canvas.setPointerCapture(event.pointerId);
});
canvas.addEventListener("pointermove", (event) => {
  if (!state.image) return;
  const [x, y] = pixelAt(event);
  $("pointer").textContent = `pixel ${x}, ${y}`;
  if (state.drag) {
    moveHandle(state.drag, event);
    return;
  }
  const handle = handleAt(event);
  const hover = handle ? handle.centre(handle.list[handle.index]) : null;
  canvas.classList.toggle("grab", Boolean(handle));
  if (JSON.stringify(hover) !== JSON.stringify(state.hover)) {
    state.hover = hover;
    render();
  }
});
canvas.addEventListener("pointerup", () => {
  const drag = state.drag;
  state.drag = null;
  if (drag && drag.moved) finishDrag(drag);
});
canvas.addEventListener("click", (event) => {
  if (!state.image || (press && (press.moved || press.list === state.draft))) return;
  const pixel = pixelAt(event);
  changeDraft((seeds) => seeds.push(pixel));
});
canvas.addEventListener("mouseleave", () => {
  $("pointer").textContent = "";
  state.hover = null;
  render();
});
