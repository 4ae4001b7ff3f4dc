// The view onto the image: the canvas fills the viewport, and the image is drawn on it
// at `state.scale` screen pixels per image pixel with its top-left corner at
// `state.offset` (CSS pixels from the canvas's corner). The offset is kept exact, so that
// zooming around the pointer does not drift, and is drawn rounded to a whole device
// pixel, so that enlarged pixels stay sharp; a press maps through that drawn offset,
// onto the pixel the user sees under the pointer.
"use strict";

const ZOOM_LEVELS = [0.125, 0.25, 0.5, 1, 2, 4, 8, 16, 32];
const MOST_ZOOM = 32;
const WHEEL_ZOOM_RATE = 0.002;  // per wheel pixel: a notch of 100 zooms by about 1.22
const KEPT_IN_VIEW = 48;        // CSS pixels of the image that panning leaves in view

function shownOffset() {
  const ratio = window.devicePixelRatio || 1;
  return state.offset.map((value) => Math.round(value * ratio) / ratio);
}

// The event's position on the canvas, in CSS pixels from its top-left corner.
function canvasPosition(event) {
  const box = canvas.getBoundingClientRect();
  return [event.clientX - box.left, event.clientY - box.top];
}

// The image position under the event, between pixels, not limited to the image.
function imagePosition(event) {
  const [x, y] = canvasPosition(event);
  const [left, top] = shownOffset();
  return [(x - left) / state.scale, (y - top) / state.scale];
}

// Canvas position of image position (x, y).
function onCanvas([x, y]) {
  const [left, top] = shownOffset();
  return [left + x * state.scale, top + y * state.scale];
}

function viewSize() {
  const viewport = $("viewport");
  return [viewport.clientWidth, viewport.clientHeight];
}

function fitScale() {
  const [width, height] = viewSize();
  const fit = Math.min(width / state.image.width, height / state.image.height);
  return Math.max(Math.floor(fit * 64), 1) / 64;  // a round scale: 1/64 steps
}

const leastZoom = () => Math.min(fitScale() / 2, ZOOM_LEVELS[0]);

// The whole image in view, centred.
function fitView() {
  const [width, height] = viewSize();
  state.scale = fitScale();
  state.offset = [(width - state.image.width * state.scale) / 2,
                  (height - state.image.height * state.scale) / 2];
  viewChanged();
}

// Zooms to `scale` keeping the image point under canvas position `anchor` where it is.
function zoomAround(scale, anchor) {
  const clamped = Math.min(Math.max(scale, leastZoom()), MOST_ZOOM);
  const [x, y] = anchor;
  const [left, top] = state.offset;
  const ratio = clamped / state.scale;
  state.offset = [x - (x - left) * ratio, y - (y - top) * ratio];
  state.scale = clamped;
  viewChanged();
}

const viewCentre = () => viewSize().map((size) => size / 2);

function zoomStep(direction) {
  if (!state.image) return;
  const levels = direction > 0 ? ZOOM_LEVELS.filter((level) => level > state.scale * 1.001)
                               : ZOOM_LEVELS.filter((level) => level < state.scale / 1.001);
  if (levels.length) zoomAround(direction > 0 ? levels[0] : levels[levels.length - 1], viewCentre());
}

function zoomToActual() {
  if (state.image) zoomAround(1, viewCentre());
}

function wheelZoom(event) {
  event.preventDefault();  // the page itself does not scroll
  if (!state.image) return;
  const perPixel = {0: 1, 1: 16, 2: viewSize()[1]}[event.deltaMode] || 1;  // pixels, lines, pages
  zoomAround(state.scale * Math.exp(-event.deltaY * perPixel * WHEEL_ZOOM_RATE),
             canvasPosition(event));
}

function panTo(offset) {
  state.offset = offset;
  viewChanged();
}

// Keeps some of the image in view, however far it was panned or zoomed.
function keepInView() {
  const [width, height] = viewSize();
  const shown = [state.image.width * state.scale, state.image.height * state.scale];
  state.offset = state.offset.map((value, axis) => {
    const size = [width, height][axis];
    const keep = Math.min(KEPT_IN_VIEW, shown[axis], size);
    return Math.min(Math.max(value, keep - shown[axis]), size - keep);
  });
}

function viewChanged() {
  keepInView();
  $("zoom-value").textContent = `${Math.round(state.scale * 1000) / 10}%`;
  render();
}

// The canvas's own pixels follow its box (the window resized, the sweep shown).
function fitCanvasToViewport() {
  const [width, height] = viewSize();
  const ratio = window.devicePixelRatio || 1;
  canvas.width = Math.round(width * ratio);
  canvas.height = Math.round(height * ratio);
  if (state.image) viewChanged();
}
