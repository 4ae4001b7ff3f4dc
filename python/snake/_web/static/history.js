// Undo and redo over every change of the seeds being placed and of the objects: a seed
// placed, moved or cleared, an object outlined, run again, edited, imported or deleted.
// A step is a snapshot of the draft and of each object's fields, taken before the
// change; what the fields hold and is never changed in place (the contour pixels, the
// region's layer and PNGs) is shared between snapshots, not copied.
"use strict";

const MOST_UNDO_STEPS = 100;

const edits = {past: [], future: [], changes: 0};

const copyPairs = (pairs) => pairs.map((pair) => pair.slice());

function objectFields(object) {
  const {version, ...fields} = object;  // the version orders drawings; it is not undone
  return {...fields, seeds: copyPairs(object.seeds), points: copyPairs(object.points),
          summary: object.summary && {...object.summary}};
}

function snapshot() {
  return {draft: copyPairs(state.draft), selected: state.selected,
          objects: state.objects.map((object) => ({object, fields: objectFields(object)}))};
}

// Records a step: `before` is the snapshot from before the change (now by default).
function record(before = snapshot()) {
  edits.past.push(before);
  if (edits.past.length > MOST_UNDO_STEPS) edits.past.shift();
  edits.future = [];
  edits.changes += 1;
  showHistory();
}

function forgetHistory() {
  edits.past = [];
  edits.future = [];
  edits.changes += 1;
  showHistory();
}

function restore(step) {
  if (state.run) stopRun();  // its result belongs to the state being left
  state.live = null;
  for (const {object, fields} of step.objects) {
    Object.assign(object, objectFields(fields));
    object.version += 1;  // a drawing still on its way is for another state
    if (object.dragging) redrawEdited(object);  // left before its drawing came
  }
  state.objects = step.objects.map(({object}) => object);
  changeDraft((draft) => draft.splice(0, draft.length, ...copyPairs(step.draft)));
  select(state.objects.includes(step.selected) ? step.selected : null);
  edits.changes += 1;
  showHistory();
}

function undo() {
  if (!edits.past.length || state.pointer) return;
  edits.future.push(snapshot());
  restore(edits.past.pop());
}

function redo() {
  if (!edits.future.length || state.pointer) return;
  edits.past.push(snapshot());
  restore(edits.future.pop());
}

function showHistory() {
  $("undo").disabled = edits.past.length === 0;
  $("redo").disabled = edits.future.length === 0;
}
