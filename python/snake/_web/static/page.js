// The page: open an image, outline each object on the server from a box, a loop or
// clicked seeds, and keep it as an object. Coordinates: image pixel (x, y), x the
// column and y the row. view.js maps the canvas onto the image, draw.js draws it,
// gestures.js and keys.js take the pointer and the keys, objects.js holds the objects,
// files.js exports and imports them, history.js undoes, sweep.js tries settings,
// settings.js holds the settings, server.js makes the requests, controls.js wires
// the buttons.
"use strict";

const $ = (id) => document.getElementById(id);
const canvas = $("canvas");
const context = canvas.getContext("2d");

const state = {
  image: null,        // {file: data URL sent to the server, name, width, height, picture: <img>}
  draft: [],          // the seeds of the next object, [[x, y], ...]
  objects: [],        // the segmented objects, in order (objects.js)
  selected: null,     // one of them, or null
  scale: 1,           // screen pixels per image pixel (view.js)
  offset: [0, 0],     // where the image's top-left corner is on the canvas
  tool: "box",        // what a drag draws: "box" or "loop"
  pointer: null,      // the press under way: a drag, a gesture or a pan (gestures.js)
  spaceHeld: false,   // Space is down: a left press pans
  run: null,          // the latest segmentation (a Run); older ones are dropped
  live: null,         // the evolving contour last drawn, [[x, y], ...]
  hover: null,        // the handle under the pointer, [x, y] on the canvas
  sweep: null,        // the grid of settings shown, {answer, target} (sweep.js)
  lastSweep: null,    // the latest grid, shown or not: the digits pick from it
  drawnSteps: [],     // the steps drawn during the latest run
  firstDrawn: null,   // milliseconds from Segment (or a gesture's end) to the first contour drawn
  finishedAfter: null,  // milliseconds from then to the final region shown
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

// ---- image ------------------------------------------------------------------

async function showImage(preview, file, name) {
  state.image = {file, name, width: preview.width, height: preview.height,
                 picture: await loadPicture(preview.png)};
  if (state.run) stopRun();
  state.objects = [];
  closeSweep();
  state.lastSweep = null;
  changeDraft((seeds) => seeds.splice(0));
  forgetHistory();
  select(null);
  $("image-name").textContent = name;
  $("image-size").textContent = `${preview.width} × ${preview.height}` +
      (preview.colour ? " (colour, segmented in grey)" : "");
  $("empty").hidden = true;
  canvas.hidden = false;
  fitCanvasToViewport();
  fitView();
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

function changeDraft(change) {
  change(state.draft);
  const count = state.draft.length;
  $("seed-count").textContent = `${count} seed${count === 1 ? "" : "s"}`;
  render();
}

function clearDraft() {
  if (!state.draft.length) return;
  record();
  changeDraft((seeds) => seeds.splice(0));
}

// ---- segmenting ---------------------------------------------------------------
// POST /api/segment/stream answers one JSON message a line: "start" (with the id that
// /api/cancel takes), "step" (the contour after a snake step), then "result" or
// "error". Steps may arrive faster than the screen shows them; they are played back
// one an animation frame, skipping ahead when more than a few wait.

// One running segmentation: of the draft (target null: a new object) or of an object.
class Run {
  constructor(image, seeds, target, chosen, {started, merge, sweep}) {
    this.image = image;
    this.seeds = seeds.map((seed) => seed.slice());
    this.target = target;
    this.settings = chosen;
    this.colour = target ? target.colour : nextColour();
    this.id = null;
    this.queue = [];
    this.ended = null;  // the result or error message, once the stream has ended
    this.cancelled = false;
    this.started = started ?? performance.now();
    this.merge = merge;  // the history's count of changes when the gesture recorded its step
    this.sweep = sweep;  // the grid this run's settings were picked from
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
    render();
    if (state.firstDrawn === null) state.firstDrawn = performance.now() - this.started;
    showMessage(`Step ${message.step}…`, "busy");
    if (this.queue.length) requestAnimationFrame(() => this.play());
    else if (this.ended) this.finish();
  }

  async finish() {
    if (!this.current) return;
    const message = this.ended;
    try {
      if (message.type === "error") throw new Error(message.error);
      const fields = await resultFields(message, this.colour, this.settings.mode);
      if (!this.current || this.image !== state.image) return;
      if (this.target && !state.objects.includes(this.target)) return;  // deleted meanwhile
      if (this.merge !== edits.changes) record();  // else the gesture's step holds it
      const object = this.target || newObject(this.seeds, this.colour);
      Object.assign(object, fields);
      state.live = null;
      if (!this.target) {
        state.objects.push(object);
        if (sameSeeds(state.draft, this.seeds)) changeDraft((seeds) => seeds.splice(0));
        if (this.sweep) this.sweep.target = object;  // another pick runs this one again
      }
      state.finishedAfter = performance.now() - this.started;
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

const running = () => Boolean(state.run && !state.run.cancelled && !state.run.ended);

// Drops the latest segmentation without taking its result.
function stopRun() {
  if (running()) state.run.cancel();
  state.run = null;
  state.live = null;
  $("stop").disabled = true;
  render();
}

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
// `how` may give other seeds for the target, when the gesture that asked for it ended,
// the history step it recorded and the grid of settings it was picked from.
async function segment(target = null, how = {}) {
  if (!state.image) {
    showMessage("open an image or pick the sample first", "error");
    return;
  }
  if (state.run) state.run.cancel();  // a new Segment replaces the running one
  const chosen = settings();
  const seeds = how.seeds || (target ? target.seeds : state.draft);
  const run = state.run = new Run(state.image, seeds, target, chosen, how);
  state.drawnSteps = [];
  state.firstDrawn = state.finishedAfter = null;
  showMessage("Segmenting…", "busy");
  try {
    const response = await serverFetch("/api/segment/stream",
                                       {image: run.image.file, seeds: run.seeds,
                                        ...requestSettings(chosen)});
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

// Escape: a running outline stops (keeping the contour reached), else the points go.
function stopOrClear() {
  if (running()) state.run.cancel();
  else clearDraft();
}
