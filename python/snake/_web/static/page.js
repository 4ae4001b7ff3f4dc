// The page: open an image, click the seed polygon, segment on the server, show the
// contour. Coordinates: image pixel (x, y), x the column and y the row; the canvas
// shows the image at `state.scale` CSS pixels per image pixel, and a click at canvas
// position p (CSS pixels from the canvas's top-left corner) is image pixel
// floor(p / scale).
"use strict";

const ZOOM_LEVELS = [0.125, 0.25, 0.5, 1, 2, 4, 8, 16];
const SEED_COLOUR = "#22d3ee";
const CONTOUR_COLOUR = "rgb(255, 40, 40)";
const REGION_RGBA = [255, 196, 0, 80];

const $ = (id) => document.getElementById(id);
const canvas = $("canvas");
const context = canvas.getContext("2d");

const state = {
  image: null,        // {file: data URL sent to the server, name, width, height, picture: <img>}
  seeds: [],          // [[x, y], ...]
  scale: 1,
  result: null,       // the server's answer for the current image
  regionLayer: null,  // canvas of image size: the region, shaded
  run: null,          // the latest segmentation (a Run); older ones are dropped
  live: null,         // the evolving contour last drawn, [[x, y], ...]
  drawnSteps: [],     // the steps drawn during the latest run
  firstDrawn: null,   // milliseconds from Segment to the first contour drawn
  finishedAfter: null,  // milliseconds from Segment to the final region shown
};

function showMessage(text, kind = "") {
  $("message").textContent = text;
  $("message").className = kind;
}

async function askServer(path, body) {
  const options = body === undefined ? {} : {
    method: "POST", headers: {"Content-Type": "application/json"}, body: JSON.stringify(body),
  };
  const response = await fetch(path, options);
  let answer;
  try {
    answer = await response.json();
  } catch {
    throw new Error(`the server answered ${response.status} without JSON`);
  }
  if (!response.ok) throw new Error(answer.error || `the server answered ${response.status}`);
  return answer;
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
  if (state.run) state.run.cancel();
  state.run = null;
  changeSeeds((seeds) => seeds.splice(0));
  setResult(null);
  $("image-name").textContent = name;
  $("image-size").textContent = `${preview.width} × ${preview.height}` +
      (preview.colour ? " (colour, segmented in grey)" : "");
  $("empty").hidden = true;
  canvas.hidden = false;
  const fit = fitScale();
  setScale(fit < 1 ? fit : 1);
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

// ---- seeds ------------------------------------------------------------------

function pixelAt(event) {
  const box = canvas.getBoundingClientRect();
  const clamp = (value, size) => Math.min(Math.max(value, 0), size - 1);
  return [clamp(Math.floor((event.clientX - box.left) / state.scale), state.image.width),
          clamp(Math.floor((event.clientY - box.top) / state.scale), state.image.height)];
}

function changeSeeds(change) {
  change(state.seeds);
  const count = state.seeds.length;
  $("seed-count").textContent = `${count} seed${count === 1 ? "" : "s"}`;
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
  if (state.regionLayer) context.drawImage(state.regionLayer, 0, 0, width * scale, height * scale);
  drawSeeds(scale);
  if (state.live) drawLive(state.live, scale);
  else if (state.result) drawContour(state.result.contour, scale);
}

function drawSeeds(scale) {
  const centres = state.seeds.map(([x, y]) => [(x + 0.5) * scale, (y + 0.5) * scale]);
  context.strokeStyle = SEED_COLOUR;
  context.fillStyle = SEED_COLOUR;
  context.lineWidth = 1.5;
  if (centres.length > 1) {
    context.beginPath();
    centres.forEach(([x, y], i) => (i ? context.lineTo(x, y) : context.moveTo(x, y)));
    context.closePath();
    context.stroke();
  }
  for (const [x, y] of centres) {
    context.beginPath();
    context.arc(x, y, 3.5, 0, 2 * Math.PI);
    context.fill();
  }
}

function drawContour(contour, scale) {
  const size = Math.max(scale, 1);  // zoomed out, a pixel stays visible
  context.fillStyle = CONTOUR_COLOUR;
  for (const [x, y] of contour) context.fillRect(x * scale, y * scale, size, size);
}

async function shadedRegion(url, width, height) {
  const layer = document.createElement("canvas");
  layer.width = width;
  layer.height = height;
  const layerContext = layer.getContext("2d");
  layerContext.drawImage(await loadPicture(url), 0, 0);
  const pixels = layerContext.getImageData(0, 0, width, height);
  const values = pixels.data;
  for (let i = 0; i < values.length; i += 4) {
    const inside = values[i] > 127;
    for (let c = 0; c < 4; ++c) values[i + c] = inside ? REGION_RGBA[c] : 0;
  }
  layerContext.putImageData(pixels, 0, 0);
  return layer;
}

// ---- segmenting ---------------------------------------------------------------
// POST /api/segment/stream answers one JSON message a line: "start" (with the id that
// /api/cancel takes), "step" (the contour after a snake step), then "result" or
// "error". Steps may arrive faster than the screen shows them; they are played back
// one an animation frame, skipping ahead when more than a few wait.

function setLink(id, href) {
  if (href) $(id).href = href;
  else $(id).removeAttribute("href");
}

function jsonLink(value, type = "application/json") {
  return `data:${type};charset=utf-8,` + encodeURIComponent(JSON.stringify(value));
}

function setResult(result, regionLayer = null) {
  state.result = result;
  state.regionLayer = regionLayer;
  state.live = null;
  const summary = result ? result.summary : null;
  $("stop-reason").textContent = summary ? `${summary.stop} after ${summary.steps} steps` : "–";
  $("contour-pixels").textContent = summary ? summary.contour_pixels : "–";
  $("contour-points").textContent = summary ? summary.contour_points : "–";
  $("region-pixels").textContent = summary ? `${summary.region_pixels} pixels` : "–";
  $("diagnostic").textContent = summary ? (summary.diagnostic || "none") : "–";
  $("time").textContent = summary ? `${(summary.seconds * 1000).toFixed(0)} ms` : "–";
  setLink("download-contour", result && result.contour_png);
  setLink("download-region", result && result.region_png);
  setLink("download-geojson", result && jsonLink(result.geojson, "application/geo+json"));
  setLink("download-json", result && jsonLink({
    image: state.image.name, width: result.width, height: result.height,
    seeds: result.seeds, spacing: result.spacing, pressure: result.pressure,
    solver: result.solver, contour: result.contour, summary,
  }));
  render();
}

function drawLive(points, scale) {
  context.strokeStyle = CONTOUR_COLOUR;
  context.lineWidth = 2;
  context.beginPath();
  points.forEach(([x, y], i) => (i ? context.lineTo(x * scale, y * scale)
                                   : context.moveTo(x * scale, y * scale)));
  context.closePath();
  context.stroke();
}

// One running segmentation: its stream, its queue of steps and its end.
class Run {
  constructor(image) {
    this.image = image;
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
      const layer = await shadedRegion(message.region_png, message.width, message.height);
      if (!this.current || this.image !== state.image) return;
      state.finishedAfter = performance.now() - this.clicked;
      setResult(message, layer);
      showMessage(`Done: ${message.summary.stop} after ${message.summary.steps} steps, ` +
                  `${message.summary.contour_pixels} contour pixels.`);
    } catch (error) {
      if (this.current) showMessage(error.message, "error");
    } finally {
      if (this.current) $("stop").disabled = true;
    }
  }

  cancel() {
    this.cancelled = true;
    if (this.id) fetch("/api/cancel", {method: "POST", headers: {"Content-Type": "application/json"},
                                       body: JSON.stringify({id: this.id})}).catch(() => {});
  }
}

async function readLines(response, take) {
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  let pending = "";
  for (;;) {
    const {value, done} = await reader.read();
    pending += decoder.decode(value || new Uint8Array(), {stream: !done});
    const lines = pending.split("\n");
    pending = lines.pop();
    for (const text of lines) if (text) take(JSON.parse(text));
    if (done) return;
  }
}

async function segment() {
  if (!state.image) {
    showMessage("open an image or pick the sample first", "error");
    return;
  }
  if (state.run) state.run.cancel();  // a new Segment replaces the running one
  const run = state.run = new Run(state.image);
  state.drawnSteps = [];
  state.firstDrawn = state.finishedAfter = null;
  showMessage("Segmenting…", "busy");
  try {
    const response = await fetch("/api/segment/stream", {
      method: "POST", headers: {"Content-Type": "application/json"},
      body: JSON.stringify({image: run.image.file, seeds: state.seeds,
                            spacing: Number($("spacing").value),
                            pressure: Number($("pressure").value), solver: $("solver").value}),
    });
    if (!response.ok) {
      let answer = {};
      try { answer = await response.json(); } catch { /* no JSON: the status says it */ }
      throw new Error(answer.error || `the server answered ${response.status}`);
    }
    await readLines(response, (message) => run.take(message));
    if (!run.ended) throw new Error("the stream ended early");
  } catch (error) {
    if (run.current) {
      showMessage(error.message, "error");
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
  $("spacing").value = defaults.spacing;
  $("pressure").value = defaults.pressure;
  $("solver").value = defaults.solver;
  showSetting("spacing", (value) => `${value} px`);
  showSetting("pressure", (value) => value.toFixed(2));
}).catch((error) => showMessage(error.message, "error"));

$("file").addEventListener("change", (event) => {
  const file = event.target.files[0];
  event.target.value = "";  // the same file can be opened again
  if (file) openFile(file);
});
$("sample").addEventListener("click", openSample);
$("undo").addEventListener("click", () => changeSeeds((seeds) => seeds.pop()));
$("clear").addEventListener("click", () => changeSeeds((seeds) => seeds.splice(0)));
$("segment").addEventListener("click", segment);
$("stop").addEventListener("click", () => state.run && state.run.cancel());
$("zoom-in").addEventListener("click", () => zoomStep(+1));
$("zoom-out").addEventListener("click", () => zoomStep(-1));
$("zoom-actual").addEventListener("click", () => state.image && setScale(1));
$("zoom-fit").addEventListener("click", () => state.image && setScale(fitScale()));

canvas.addEventListener("click", (event) => {
  const pixel = pixelAt(event);
  changeSeeds((seeds) => seeds.push(pixel));
});
canvas.addEventListener("mousemove", (event) => {
  const [x, y] = pixelAt(event);
  $("pointer").textContent = `pixel ${x}, ${y}`;
});
canvas.addEventListener("mouseleave", () => { $("pointer").textContent = ""; });
