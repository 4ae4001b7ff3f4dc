// Drawing the canvas: the image at the view's zoom and offset, each object's region and
// contour, the seeds being placed, the selected object's seeds, the evolving contour,
// the gesture under way and the handle under the pointer. What changes only with the
// view and the objects (the image, the regions, the contours not selected) is drawn
// once into a canvas of its own and copied, so that a frame of a moving contour or a
// gesture costs the same however many objects the image has.
"use strict";

const SEED_COLOUR = "#22d3ee";
const HANDLE_COLOUR = "#ffffff";
const BACKGROUND = "#2b2f36";
const GRAB_RADIUS = 6;  // CSS pixels from a seed or contour point that a press takes it

const seedCentre = ([x, y]) => onCanvas([x + 0.5, y + 0.5]);
const pointCentre = (point) => onCanvas(point);

const still = {canvas: document.createElement("canvas"), drawn: []};

// The objects whose contours are still: not selected, not being dragged or evolving.
function stillObjects() {
  return state.objects.filter((object) => object !== state.selected && !object.dragging &&
                                          !(state.live && state.run && state.run.target === object));
}

// Draws the image, the regions and the still contours into `into`.
function drawStill(into, objects) {
  const {width, height, picture} = state.image;
  const [left, top] = shownOffset();
  const size = [width * state.scale, height * state.scale];
  into.fillStyle = BACKGROUND;
  into.fillRect(0, 0, canvas.width, canvas.height);
  into.imageSmoothingEnabled = state.scale < 1;  // enlarged pixels stay square
  into.drawImage(picture, left, top, ...size);
  into.imageSmoothingEnabled = false;
  for (const object of state.objects) {
    if (object.regionLayer) into.drawImage(object.regionLayer, left, top, ...size);
  }
  for (const object of objects) drawPixels(into, object.contour, colourText(object.colour));
}

// The still part, drawn again only when what it shows has changed.
function stillPicture() {
  const objects = stillObjects();
  const drawn = [state.image, canvas.width, canvas.height, state.scale, ...shownOffset(),
                 ...state.objects.map((object) => object.regionLayer),
                 ...objects.flatMap((object) => [object.contour, object.colour])];
  if (drawn.length !== still.drawn.length || drawn.some((value, i) => value !== still.drawn[i])) {
    still.drawn = drawn;
    still.canvas.width = canvas.width;
    still.canvas.height = canvas.height;
    const into = still.canvas.getContext("2d");
    const ratio = window.devicePixelRatio || 1;
    into.setTransform(ratio, 0, 0, ratio, 0, 0);
    drawStill(into, objects);
  }
  return still.canvas;
}

function render() {
  if (!state.image) return;
  const ratio = window.devicePixelRatio || 1;
  context.setTransform(1, 0, 0, 1, 0, 0);
  context.drawImage(stillPicture(), 0, 0);
  context.setTransform(ratio, 0, 0, ratio, 0, 0);
  drawSeeds(state.draft, SEED_COLOUR, true);
  if (state.selected) drawSeeds(state.selected.seeds, HANDLE_COLOUR, false);
  for (const object of state.objects) {
    if (object.dragging) drawPolygon(object.points, colourText(object.colour));
  }
  const selected = state.selected;
  if (selected && !selected.dragging && !(state.live && state.run.target === selected)) {
    drawPixels(context, selected.contour, colourText(selected.colour));  // over the others
  }
  if (state.live) drawPolygon(state.live, colourText(state.run.colour));
  drawGesture(state.pointer);
  if (state.hover) {
    context.strokeStyle = HANDLE_COLOUR;
    context.lineWidth = 1.5;
    context.beginPath();
    context.arc(state.hover[0], state.hover[1], GRAB_RADIUS, 0, 2 * Math.PI);
    context.stroke();
  }
}

function tracePath(centres, closed) {
  context.beginPath();
  centres.forEach(([x, y], i) => (i ? context.lineTo(x, y) : context.moveTo(x, y)));
  if (closed) context.closePath();
}

function drawSeeds(seeds, colour, closed) {
  const centres = seeds.map(seedCentre);
  context.strokeStyle = colour;
  context.fillStyle = colour;
  context.lineWidth = 1.5;
  context.setLineDash(closed ? [] : [4, 3]);
  if (centres.length > 1) {
    tracePath(centres, true);
    context.stroke();
  }
  context.setLineDash([]);
  for (const [x, y] of centres) {
    context.beginPath();
    context.arc(x, y, closed ? 3.5 : 2.5, 0, 2 * Math.PI);
    context.fill();
  }
}

function drawPixels(into, pixels, colour) {
  const [left, top] = shownOffset();
  const scale = state.scale;
  const size = Math.max(scale, 1);  // zoomed out, a pixel stays visible
  into.fillStyle = colour;
  for (const [x, y] of pixels) into.fillRect(left + x * scale, top + y * scale, size, size);
}

function drawPolygon(points, colour) {
  context.strokeStyle = colour;
  context.lineWidth = 2;
  tracePath(points.map(pointCentre), true);
  context.stroke();
}

// A box or loop being drawn: its outline, dark under light so that it shows on any
// image, and the seed polygon it will make.
function drawGesture(pointer) {
  if (!pointer || !["box", "loop"].includes(pointer.kind)) return;
  const box = pointer.kind === "box";
  const corners = box ? boxCorners(pointer.path[0], pointer.path[pointer.path.length - 1]) : null;
  const outline = (box ? corners : pointer.path).map(onCanvas);
  context.lineJoin = "round";
  for (const [colour, width] of [["rgba(0, 0, 0, 0.55)", 4], [HANDLE_COLOUR, 1.5]]) {
    context.strokeStyle = colour;
    context.lineWidth = width;
    tracePath(outline, box);
    context.stroke();
  }
  if (box) {
    context.fillStyle = "rgba(34, 211, 238, 0.08)";
    tracePath(outline, true);
    context.fill();
  }
  drawSeeds(gestureSeeds(pointer), SEED_COLOUR, true);
}
