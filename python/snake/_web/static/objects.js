// The page's objects: each segmented seed polygon is kept with its colour, settings,
// stop, contour and region. One is selected at a time: the summary shows it, its
// seeds and its contour's points can be dragged (a contour so corrected is marked
// edited and exported as edited), and it can be re-run or deleted. The downloads hold
// every object; the page's own GeoJSON and seeds JSON import back.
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
          points: [], contour: [], summary: null, geojson: null, edited: false, version: 0};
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

// An answer of /api/segment (or its stream's result) taken by the object.
async function takeResult(object, result) {
  const layer = await shadedRegion(result.region_png, result.width, result.height, object.colour);
  Object.assign(object, {
    spacing: result.spacing, pressure: result.pressure, solver: result.solver,
    seeds: result.seeds, points: result.points, contour: result.contour,
    summary: {...result.summary}, geojson: result.geojson, contourPng: result.contour_png,
    regionPng: result.region_png, regionLayer: layer, edited: false, dragging: false,
  });
}

// A polygon's drawing by the server taken by the object: contour, region and areas.
async function takeDrawing(object, drawn) {
  const {width, height} = state.image;
  object.regionLayer = await shadedRegion(drawn.region_png, width, height, object.colour);
  Object.assign(object, {contour: drawn.contour, contourPng: drawn.contour_png,
                         regionPng: drawn.region_png, dragging: false});
  object.summary = {...object.summary, contour_pixels: drawn.contour_pixels,
                    region_pixels: drawn.region_pixels, contour_points: object.points.length};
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
  updateDownloads();
  render();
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

function showSummary(object) {
  const summary = object ? object.summary : null;
  const show = (id, text) => { $(id).textContent = summary ? text() : "–"; };
  show("object-name", () => object.name + (object.edited ? " (contour edited by hand)" : ""));
  show("settings", () => `spacing ${object.spacing}, pressure ${object.pressure}, ${object.solver}`);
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
  state.objects = state.objects.filter((object) => object !== state.selected);
  select(null);
}

// A seed moved: nothing to redraw on the server. A contour point moved: the object's
// contour is now the edited polygon, drawn and filled as the library draws.
async function finishDrag(drag) {
  if (drag.kind === "seed") {
    changeDraft(() => {});
    updateDownloads();
    return;
  }
  const object = drag.object;
  const version = ++object.version;
  object.edited = true;
  try {
    const drawn = await drawPolygonOnServer(object.points);
    if (version !== object.version) return;  // a later drag has been sent
    await takeDrawing(object, drawn);
  } catch (error) {
    showMessage(error.message, "error");
  }
  if (state.selected === object) select(object);
  else listObjects();
}

// ---- downloads ----------------------------------------------------------------

function setLink(id, href) {
  if (href) $(id).href = href;
  else $(id).removeAttribute("href");
}

function jsonLink(value, type = "application/json") {
  return `data:${type};charset=utf-8,` + encodeURIComponent(JSON.stringify(value));
}

// An object as a GeoJSON Feature, as the package writes one; an edited contour is the
// polygon as edited, marked so in its properties.
function objectFeature(object) {
  if (!object.edited) return object.geojson;
  const ring = object.points.concat([object.points[0]]);
  return {type: "Feature", geometry: {type: "Polygon", coordinates: [ring]},
          properties: {...object.geojson.properties, edited: true}};
}

function updateDownloads() {
  const objects = state.objects;
  const any = objects.length > 0;
  setLink("download-objects", any && jsonLink(
      {type: "FeatureCollection", features: objects.map(objectFeature)}, "application/geo+json"));
  setLink("download-seeds", any && jsonLink({
    image: state.image.name, width: state.image.width, height: state.image.height,
    objects: objects.map(({name, seeds, spacing, pressure, solver}) =>
      ({name, seeds, spacing, pressure, solver})),
  }));
  setLink("download-overlay", any && "#");  // made when clicked: see overlayPng
  const object = state.selected;
  setLink("download-contour", object && object.contourPng);
  setLink("download-region", object && object.regionPng);
  setLink("download-geojson", object && jsonLink(objectFeature(object), "application/geo+json"));
  setLink("download-json", object && jsonLink({
    image: state.image.name, width: state.image.width, height: state.image.height,
    seeds: object.seeds, spacing: object.spacing, pressure: object.pressure,
    solver: object.solver, contour: object.contour, summary: object.summary,
  }));
  refreshLabels();
}

// The label image comes from the server (a PNG of 16 bits when the objects need them),
// asked for again whenever the objects change; only the latest answer is kept.
let labelsAsked = 0;
async function refreshLabels() {
  const asked = ++labelsAsked;
  setLink("download-labels", null);
  if (!state.objects.length) return;
  const {width, height} = state.image;
  try {
    const answer = await askServer("/api/labels",
                                   {width, height, polygons: state.objects.map((o) => o.points)});
    if (asked === labelsAsked) setLink("download-labels", answer.png);
  } catch (error) {
    if (asked === labelsAsked) showMessage(error.message, "error");
  }
}

// Every object's contour in its colour over the image at its own size, as a PNG.
function overlayPng() {
  const {width, height, picture} = state.image;
  const layer = document.createElement("canvas");
  layer.width = width;
  layer.height = height;
  const layerContext = layer.getContext("2d");
  layerContext.drawImage(picture, 0, 0);
  for (const object of state.objects) {
    layerContext.fillStyle = colourText(object.colour);
    for (const [x, y] of object.contour) layerContext.fillRect(x, y, 1, 1);
  }
  return layer.toDataURL("image/png");
}

// ---- import -------------------------------------------------------------------

const isPairs = (value) => Array.isArray(value) && value.every(
  (pair) => Array.isArray(pair) && pair.length === 2 && pair.every(Number.isFinite));

// A Feature or Polygon of the page's GeoJSON as an object: the polygon as its contour,
// its properties as its settings and stop, its corners as the seeds of a re-run.
async function importFeature(feature) {
  const geometry = feature.type === "Feature" ? feature.geometry : feature;
  const ring = geometry && geometry.type === "Polygon" ? geometry.coordinates[0] : null;
  if (!isPairs(ring) || ring.length < 4) throw new Error("a Feature without a Polygon ring");
  const points = ring.slice(0, -1);
  const drawn = await drawPolygonOnServer(points);
  const {edited, ...properties} = feature.properties || {};
  const object = newObject(drawn.seeds, nextColour());
  Object.assign(object, {
    spacing: properties.spacing ?? settings().spacing,
    pressure: properties.pressure ?? settings().pressure,
    solver: properties.solver ?? settings().solver, points, edited: Boolean(edited),
    geojson: {type: "Feature", geometry: {type: "Polygon", coordinates: [ring]}, properties},
    summary: {stop: properties.stop ?? "imported", steps: properties.steps ?? 0,
              contour_points: points.length, diagnostic: null, warning: null, seconds: null},
  });
  await takeDrawing(object, drawn);
  return object;
}

// An entry of the page's seeds JSON of all objects, segmented again.
async function importSeeds(entry) {
  const result = await askServer("/api/segment", {
    image: state.image.file, seeds: entry.seeds, spacing: entry.spacing ?? settings().spacing,
    pressure: entry.pressure ?? settings().pressure, solver: entry.solver ?? settings().solver});
  const object = newObject(result.seeds, nextColour());
  await takeResult(object, result);
  return object;
}

async function importFile(file) {
  if (!state.image) {
    showMessage("open the image first, then import its objects or seeds", "error");
    return;
  }
  showMessage(`Importing ${file.name}…`, "busy");
  try {
    const value = JSON.parse(await file.text());
    const features = value.type === "FeatureCollection" ? value.features
        : ["Feature", "Polygon"].includes(value.type) ? [value] : null;
    const entries = features || (Array.isArray(value.objects) ? value.objects : null);
    if (entries) {
      const image = state.image;
      const made = [];
      for (const entry of entries) made.push(await (features ? importFeature : importSeeds)(entry));
      if (image !== state.image) return;
      state.objects.push(...made);
      select(made[made.length - 1] || null);
      showMessage(`Imported ${made.length} object${made.length === 1 ? "" : "s"} from ${file.name}.`);
      return;
    }
    const seeds = Array.isArray(value) ? value : value.seeds;
    if (!isPairs(seeds)) throw new Error("not the page's GeoJSON or seeds JSON");
    changeDraft((draft) => draft.splice(0, draft.length, ...seeds.map((s) => s.slice())));
    if (value.spacing !== undefined) showSettings({...settings(), ...value});
    showMessage(`Imported ${seeds.length} seeds from ${file.name}: press Segment.`);
  } catch (error) {
    showMessage(`cannot import ${file.name}: ${error.message}`, "error");
  }
}
