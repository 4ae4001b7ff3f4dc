// The pointer on the canvas. A press on a seed or on a point of the selected contour
// drags it; a click elsewhere places a seed; a drag elsewhere draws a box (or, with the
// Loop tool, a free-hand loop) around an object, which is segmented at once from the
// seed polygon the gesture makes. The middle button, or the left one with Space held,
// pans; the wheel zooms around the pointer (view.js).
"use strict";

const CLICK_SLOP = 4;        // CSS pixels a press may move and still be a click
const BOX_ROUNDNESS = 4;     // exponent of the rounded box the seeds lie on (2: an ellipse)
const BOX_OUTLINE_POINTS = 256;  // the rounded box traced finely, then seeded evenly
const BOX_SEED_GAP = 12;     // image pixels between a box's seeds, about
const FEWEST_BOX_SEEDS = 8;
const MOST_BOX_SEEDS = 64;
const LOOP_SEED_GAP = 4;     // image pixels between a loop's seeds, at least
const MOST_LOOP_SEEDS = 128;

const clampTo = (value, size) => Math.min(Math.max(value, 0), size - 1);

// The pixel under the event, inside the image.
function pixelAt(event) {
  const [x, y] = imagePosition(event);
  return [clampTo(Math.floor(x), state.image.width), clampTo(Math.floor(y), state.image.height)];
}

// The pointer in image coordinates, between pixels, inside the image.
function positionAt(event) {
  const round = (value) => Math.round(value * 100) / 100;
  const [x, y] = imagePosition(event);
  return [round(clampTo(x, state.image.width)), round(clampTo(y, state.image.height))];
}

// ---- the seeds a gesture makes ----------------------------------------------------

function boxCorners([x0, y0], [x1, y1]) {
  return [[x0, y0], [x1, y0], [x1, y1], [x0, y1]];
}

// Positions as seeds: whole pixels, without a seed repeating the one before it.
function distinctSeeds(positions) {
  const seeds = [];
  for (const [x, y] of positions) {
    const seed = [Math.round(x), Math.round(y)];
    const last = seeds[seeds.length - 1];
    if (!last || last[0] !== seed[0] || last[1] !== seed[1]) seeds.push(seed);
  }
  const [first, last] = [seeds[0], seeds[seeds.length - 1]];
  if (seeds.length > 1 && first[0] === last[0] && first[1] === last[1]) seeds.pop();
  return seeds;
}

// `count` positions spread evenly along a closed path, from its first point.
function evenlySpaced(path, count) {
  const ring = path.concat([path[0]]);
  const lengths = [0];
  for (let i = 1; i < ring.length; ++i) {
    lengths.push(lengths[i - 1] + Math.hypot(ring[i][0] - ring[i - 1][0], ring[i][1] - ring[i - 1][1]));
  }
  const total = lengths[lengths.length - 1];
  const positions = [];
  for (let k = 0, i = 1; k < count; ++k) {
    const along = total * k / count;
    while (i < ring.length - 1 && lengths[i] < along) ++i;
    const part = lengths[i] > lengths[i - 1] ? (along - lengths[i - 1]) / (lengths[i] - lengths[i - 1]) : 0;
    positions.push([0, 1].map((axis) => ring[i - 1][axis] + part * (ring[i][axis] - ring[i - 1][axis])));
  }
  return {positions, total};
}

// A box's seeds: on the rounded box inscribed in it, evenly spread, clockwise on the
// screen, more of them the larger the box. Its corners are left out: they lie off a
// rounded object, often on its neighbours, where a contour started from them catches.
function boxSeeds([x0, y0], [x1, y1]) {
  const [cx, cy, rx, ry] = [(x0 + x1) / 2, (y0 + y1) / 2, Math.abs(x1 - x0) / 2, Math.abs(y1 - y0) / 2];
  const lean = (value) => Math.sign(value) * Math.abs(value) ** (2 / BOX_ROUNDNESS);
  const outline = [];
  for (let k = 0; k < BOX_OUTLINE_POINTS; ++k) {
    const angle = 2 * Math.PI * k / BOX_OUTLINE_POINTS;
    outline.push([cx + rx * lean(Math.cos(angle)), cy + ry * lean(Math.sin(angle))]);
  }
  const {total} = evenlySpaced(outline, 1);
  const count = Math.min(Math.max(Math.round(total / BOX_SEED_GAP), FEWEST_BOX_SEEDS), MOST_BOX_SEEDS);
  return distinctSeeds(evenlySpaced(outline, count).positions);
}

// A loop's seeds: evenly spread along it every few pixels, at most MOST_LOOP_SEEDS.
function loopSeeds(path) {
  const {total} = evenlySpaced(path, 1);
  const count = Math.min(Math.max(Math.round(total / LOOP_SEED_GAP), 1), MOST_LOOP_SEEDS);
  return distinctSeeds(evenlySpaced(path, count).positions);
}

function gestureSeeds(pointer) {
  const {path} = pointer;
  return pointer.kind === "box" ? boxSeeds(path[0], path[path.length - 1]) : loopSeeds(path);
}

function finishGesture(pointer, endedAt) {
  const seeds = gestureSeeds(pointer);
  if (seeds.length < offered.fewestSeeds) {
    showMessage(`draw a larger ${pointer.kind} around the object`, "error");
    return;
  }
  record();
  changeDraft((draft) => draft.splice(0, draft.length, ...seeds));
  segment(null, {started: endedAt, merge: edits.changes});
}

// ---- handles --------------------------------------------------------------------

// The seed or contour point a press at canvas position `at` takes: the draft's seeds
// while there are any (placing an object moves nothing else), else the selected
// object's seeds, then its contour's points; null when none is near.
function handleAt(at) {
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
    if (best !== null) return {...candidate, index: best, from: candidate.list[best].slice()};
  }
  return null;
}

function moveHandle(handle, event) {
  handle.list[handle.index] = handle.kind === "seed" ? pixelAt(event) : positionAt(event);
  if (handle.kind === "point") handle.object.dragging = true;
  render();
}

function placeSeed(pixel) {
  record();
  changeDraft((seeds) => seeds.push(pixel));
}

// ---- the pointer ----------------------------------------------------------------

function showHover(event) {
  const handle = handleAt(canvasPosition(event));
  const hover = handle ? handle.centre(handle.list[handle.index]) : null;
  canvas.classList.toggle("grab", Boolean(handle) || state.spaceHeld);
  if (JSON.stringify(hover) !== JSON.stringify(state.hover)) {
    state.hover = hover;
    render();
  }
}

function showPointer(event) {
  const [x, y] = imagePosition(event);
  const inside = x >= 0 && y >= 0 && x < state.image.width && y < state.image.height;
  $("pointer").textContent = inside ? `pixel ${Math.floor(x)}, ${Math.floor(y)}` : "";
}

function press(event) {
  if (!state.image || state.pointer) return;
  const pans = event.button === 1 || (event.button === 0 && state.spaceHeld);
  if (!pans && event.button !== 0) return;
  event.preventDefault();  // no middle-button scrolling, no selection
  canvas.setPointerCapture(event.pointerId);
  const at = canvasPosition(event);
  const common = {id: event.pointerId, from: at};
  if (pans) {
    state.pointer = {...common, kind: "pan", offset: state.offset.slice()};
    canvas.classList.add("panning");
    return;
  }
  const handle = handleAt(at);
  // A drag changes its handle in place as it goes: the step to undo is taken now.
  state.pointer = {...common, kind: handle ? "drag" : "press", handle, moved: false,
                   before: handle && snapshot(), pixel: pixelAt(event), path: [positionAt(event)]};
}

function move(event) {
  if (!state.image) return;
  showPointer(event);
  const pointer = state.pointer;
  if (!pointer) {
    showHover(event);
    return;
  }
  if (event.pointerId !== pointer.id) return;
  const at = canvasPosition(event);
  if (pointer.kind === "pan") {
    panTo([pointer.offset[0] + at[0] - pointer.from[0], pointer.offset[1] + at[1] - pointer.from[1]]);
  } else if (pointer.kind === "drag") {
    pointer.moved = true;
    moveHandle(pointer.handle, event);
  } else {
    if (pointer.kind === "press" &&
        Math.hypot(at[0] - pointer.from[0], at[1] - pointer.from[1]) > CLICK_SLOP) {
      pointer.kind = state.tool;
    }
    if (pointer.kind === "press") return;
    pointer.path.push(positionAt(event));
    if (pointer.kind === "box") pointer.path.splice(1, pointer.path.length - 2);  // first, last
    render();
  }
}

function release(event) {
  const pointer = state.pointer;
  if (!pointer || event.pointerId !== pointer.id) return;
  state.pointer = null;
  canvas.classList.remove("panning");
  if (pointer.kind === "drag") {
    if (pointer.moved) finishDrag(pointer.handle, pointer.before);
    // A click on the selected object that moved nothing places a seed.
    else if (pointer.handle.list !== state.draft) placeSeed(pointer.pixel);
  } else if (pointer.kind === "press") {
    placeSeed(pointer.pixel);
  } else if (pointer.kind !== "pan") {
    finishGesture(pointer, event.timeStamp);
  }
  render();
}

// Escape: the press under way is dropped, a dragged handle put back.
function cancelPointer() {
  const pointer = state.pointer;
  if (!pointer) return;
  state.pointer = null;
  canvas.classList.remove("panning");
  if (pointer.kind === "drag" && pointer.moved) {
    const {list, index, from, object} = pointer.handle;
    list[index] = from;
    if (object) object.dragging = false;
  }
  render();
}

canvas.addEventListener("pointerdown", press);
canvas.addEventListener("pointermove", move);
canvas.addEventListener("pointerup", release);
canvas.addEventListener("pointercancel", cancelPointer);
canvas.addEventListener("mousedown", (event) => { if (event.button === 1) event.preventDefault(); });
canvas.addEventListener("wheel", wheelZoom, {passive: false});
canvas.addEventListener("mouseleave", () => {
  $("pointer").textContent = "";
  state.hover = null;
  render();
});
