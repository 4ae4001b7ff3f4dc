// Talking to the page's server: every request goes through serverFetch, so that what
// each request must carry is added in one place.
"use strict";

function serverFetch(path, body) {
  const options = body === undefined ? {} : {
    method: "POST", headers: {"Content-Type": "application/json"}, body: JSON.stringify(body),
  };
  return fetch(path, options);
}

// The JSON answer of a request; a refusal throws its one-line message.
async function askServer(path, body) {
  const response = await serverFetch(path, body);
  let answer;
  try {
    answer = await response.json();
  } catch {
    throw new Error(`the server answered ${response.status} without JSON`);
  }
  if (!response.ok) throw new Error(answer.error || `the server answered ${response.status}`);
  return answer;
}

// Hands each JSON line of a streamed answer to `take` as it arrives.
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
