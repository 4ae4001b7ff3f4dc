// Try settings: POST /api/sweep runs a grid of spacings and pressures at once on the
// seeds being placed (or on the selected object's), ranked best first; the page shows
// each as a thumbnail of its contour over the image, and the one picked (or the one
// whose number is pressed, also once the grid is closed) becomes the settings and is
// segmented: the first pick from the seeds being placed makes an object, which later
// picks segment again.
"use strict";

const THUMBNAIL_SIDE = 120;  // CSS pixels of a thumbnail's longer side

async function trySettings() {
  if (!state.image) {
    showMessage("open an image or pick the sample first", "error");
    return;
  }
  const target = state.draft.length === 0 && state.selected ? state.selected : null;
  const seeds = target ? target.seeds : state.draft;
  showMessage("Trying settings…", "busy");
  $("try-settings").disabled = true;
  const started = performance.now();
  try {
    const image = state.image;
    const {mode} = requestSettings(settings());
    const answer = await askServer("/api/sweep", {image: image.file, seeds,
                                                  ...(mode ? {mode} : {})});
    if (image !== state.image) return;
    showSweep(answer, target);
    const best = answer.trials[0];
    showMessage(`Tried ${answer.trials.length} settings in ${Math.round(performance.now() - started)} ms; ` +
                `best: spacing ${best.spacing}, pressure ${best.pressure}, ${best.stop}. Pick one.`);
  } catch (error) {
    showMessage(error.message, "error");
  } finally {
    $("try-settings").disabled = false;
  }
}

// The part of the image that every contour of the sweep and its seeds lie in, with a
// margin.
function cropBox({seeds, trials}) {
  const all = seeds.concat(...trials.map((trial) => trial.points));
  const xs = all.map(([x]) => x), ys = all.map(([, y]) => y);
  const margin = 0.08 * Math.max(Math.max(...xs) - Math.min(...xs), Math.max(...ys) - Math.min(...ys)) + 4;
  const left = Math.max(0, Math.floor(Math.min(...xs) - margin));
  const top = Math.max(0, Math.floor(Math.min(...ys) - margin));
  const right = Math.min(state.image.width, Math.ceil(Math.max(...xs) + margin + 1));
  const bottom = Math.min(state.image.height, Math.ceil(Math.max(...ys) + margin + 1));
  return {left, top, width: Math.max(right - left, 1), height: Math.max(bottom - top, 1)};
}

function thumbnail(trial, seeds, box, colour) {
  const scale = THUMBNAIL_SIDE / Math.max(box.width, box.height);
  const picture = document.createElement("canvas");
  picture.width = Math.max(1, Math.round(box.width * scale));
  picture.height = Math.max(1, Math.round(box.height * scale));
  const drawing = picture.getContext("2d");
  drawing.drawImage(state.image.picture, box.left, box.top, box.width, box.height,
                    0, 0, picture.width, picture.height);
  const path = (points, offset) => {
    drawing.beginPath();
    points.forEach(([x, y], i) => {
      const at = [(x + offset - box.left) * scale, (y + offset - box.top) * scale];
      if (i) drawing.lineTo(...at); else drawing.moveTo(...at);
    });
    drawing.closePath();
    drawing.stroke();
  };
  drawing.setLineDash([3, 2]);
  drawing.strokeStyle = SEED_COLOUR;
  drawing.lineWidth = 1;
  path(seeds, 0.5);
  drawing.setLineDash([]);
  drawing.strokeStyle = colourText(colour);
  drawing.lineWidth = 1.5;
  path(trial.points, 0);
  return picture;
}

function showSweep(answer, target) {
  state.sweep = state.lastSweep = {answer, target};
  const box = cropBox(answer);
  const colour = target ? target.colour : nextColour();
  const grid = $("sweep-grid");
  grid.replaceChildren();
  answer.trials.forEach((trial, rank) => {
    const button = document.createElement("button");
    button.type = "button";
    button.className = "trial";
    button.classList.toggle("best", rank === 0);
    button.classList.toggle("failed", FAILED_STOPS.includes(trial.stop));
    button.title = trial.warning || `rank ${rank + 1}`;
    const lines = [`${rank + 1}. spacing ${trial.spacing}, pressure ${trial.pressure}`,
                   `${trial.stop}, ${trial.steps} steps`,
                   `region ${trial.region_pixels} px, ${Math.round(trial.seconds * 1000)} ms`,
                   `edge strength ${trial.edge_strength.toFixed(1)}`];
    button.append(thumbnail(trial, answer.seeds, box, colour),
                  ...lines.map((text) => Object.assign(document.createElement("span"), {textContent: text})));
    button.addEventListener("click", () => pickTrial(trial));
    grid.append(button);
  });
  $("sweep").hidden = false;
}

function pickTrial(trial) {
  const sweep = state.lastSweep;
  showSettings({...settings(), spacing: trial.spacing, pressure: trial.pressure,
                ...(trial.mode ? {mode: trial.mode} : {})});
  closeSweep();
  if (sweep.target && state.objects.includes(sweep.target)) {
    segment(sweep.target, {seeds: sweep.answer.seeds, sweep});
  } else {
    sweep.target = null;
    changeDraft((draft) => draft.splice(0, draft.length, ...sweep.answer.seeds));
    segment(null, {sweep});
  }
}

function closeSweep() {
  state.sweep = null;
  $("sweep").hidden = true;
  $("sweep-grid").replaceChildren();
}
