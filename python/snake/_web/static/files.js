// Export and Import. The Export menu holds every object in four forms: a GeoJSON
// FeatureCollection, a label image, the outlines over the image and the seeds and
// settings; Import takes the page's GeoJSON and seeds JSON back into the image open.
"use strict";

// ---- export -------------------------------------------------------------------

const exportOpen = () => !$("export-menu").hidden;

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

function seedsFile() {
  return {
    image: state.image.name, width: state.image.width, height: state.image.height,
    objects: state.objects.map(({name, seeds, spacing, pressure, solver, mode}) =>
      ({name, seeds, spacing, pressure, solver, ...(mode === undefined ? {} : {mode})})),
  };
}

// The menu's links, made while it is open; the overlay is drawn when it is picked.
function updateExports() {
  const any = state.objects.length > 0;
  setLink("export-geojson", any && jsonLink(
      {type: "FeatureCollection", features: state.objects.map(objectFeature)},
      "application/geo+json"));
  setLink("export-seeds", any && jsonLink(seedsFile()));
  setLink("export-overlay", any && "#");
  refreshLabels();
}

function objectsChanged() {
  if (exportOpen()) updateExports();
}

// The label image comes from the server (a PNG of 16 bits when the objects need them);
// only the latest answer is kept.
let labelsAsked = 0;
async function refreshLabels() {
  const asked = ++labelsAsked;
  setLink("export-labels", null);
  if (!state.objects.length) return;
  const {width, height} = state.image;
  try {
    const answer = await askServer("/api/labels",
                                   {width, height, polygons: state.objects.map((o) => o.points)});
    if (asked === labelsAsked) setLink("export-labels", answer.png);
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

function showExportMenu(open) {
  $("export-menu").hidden = !open;
  $("export").setAttribute("aria-expanded", String(open));
  if (open) updateExports();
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
  const now = settings();
  Object.assign(object, {
    spacing: properties.spacing ?? now.spacing, pressure: properties.pressure ?? now.pressure,
    solver: properties.solver ?? now.solver, mode: properties.mode ?? now.mode, points,
    edited: Boolean(edited),
    geojson: {type: "Feature", geometry: {type: "Polygon", coordinates: [ring]}, properties},
    summary: {stop: properties.stop ?? "imported", steps: properties.steps ?? 0,
              contour_points: points.length, diagnostic: null, warning: null, seconds: null},
  });
  await takeDrawing(object, drawn);
  return object;
}

// An entry of the page's seeds JSON of all objects, segmented again.
async function importSeeds(entry) {
  const chosen = {...settings(), ...entry};
  const body = {image: state.image.file, seeds: entry.seeds, ...requestSettings(chosen)};
  const result = await askServer("/api/segment", body);
  const colour = nextColour();
  return Object.assign(newObject(result.seeds, colour), await resultFields(result, colour, body.mode));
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
      record();
      state.objects.push(...made);
      select(made[made.length - 1] || null);
      showMessage(`Imported ${made.length} object${made.length === 1 ? "" : "s"} from ${file.name}.`);
      return;
    }
    const seeds = Array.isArray(value) ? value : value.seeds;
    if (!isPairs(seeds)) throw new Error("not the page's GeoJSON or seeds JSON");
    record();
    changeDraft((draft) => draft.splice(0, draft.length, ...seeds.map((s) => s.slice())));
    if (value.spacing !== undefined) showSettings({...settings(), ...value});
    showMessage(`Imported ${seeds.length} seeds from ${file.name}: press Segment.`);
  } catch (error) {
    showMessage(`cannot import ${file.name}: ${error.message}`, "error");
  }
}
