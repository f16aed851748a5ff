// What the page shows for a session's state: the viewer window's cards.
import assert from "node:assert/strict";
import { test } from "node:test";

import { viewFor } from "../../broker/web/view_state.js";

test("the card follows from the failure text, then from whether the screen was seen", () => {
  const id = "NC-26TMP-XWF5B-AB2";
  const state = (fields) => ({ stage: "available", status: "", statusIsError: false, sawViewing: false, ...fields });
  assert.deepEqual(viewFor(state({ stage: "viewing", sawViewing: true }), id), { kind: "viewing" });
  assert.deepEqual(viewFor(state({ stage: "connecting", status: `Contacting ${id}…` }), id), {
    kind: "connecting",
    title: `Zedezaring to ${id}`,
    body: `Contacting ${id}…`,
  });
  assert.deepEqual(viewFor(state({ status: "Incorrect password.", statusIsError: true }), id), {
    kind: "failed",
    title: "Zedezarion failed",
    body: "Incorrect password.",
  });
  assert.deepEqual(viewFor(state({ status: "Ready for secure connections", sawViewing: true }), id), {
    kind: "ended",
    title: "Session ended",
    body: "The remote session has disconnected.",
  });
  // A failure after the screen was seen takes precedence over "Session ended".
  assert.equal(viewFor(state({ status: "Broker says no.", statusIsError: true, sawViewing: true }), id).kind, "failed");
});
