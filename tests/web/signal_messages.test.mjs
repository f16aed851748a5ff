// The broker's messages as the page reads them.
import assert from "node:assert/strict";
import { test } from "node:test";

import { candidateOf, decodeMessage, text } from "../../broker/web/signal_messages.js";

test("only a JSON object is a message", () => {
  assert.deepEqual(decodeMessage('{"type":"ping"}'), { type: "ping" });
  for (const data of ['{"type":', "[1]", "null", '"text"', "3"]) {
    assert.equal(decodeMessage(data), null, data);
  }
});

test("a text member is absent when missing or null and malformed as any other type", () => {
  assert.equal(text({ a: "x" }, "a"), "x");
  assert.equal(text({ a: null }, "a"), null);
  assert.equal(text({}, "a"), null);
  assert.throws(() => text({ a: 3 }, "a"), /malformed/u);
});

test("a candidate is read as the peer connection takes it", () => {
  assert.equal(candidateOf({ candidate: "candidate:1" }), null);
  assert.deepEqual(candidateOf({ candidate: { candidate: "candidate:1", sdpMid: "0", sdpMLineIndex: 0 } }),
    { candidate: "candidate:1", sdpMid: "0", sdpMLineIndex: 0 });
  assert.deepEqual(candidateOf({ candidate: {} }), { candidate: "", sdpMid: null, sdpMLineIndex: null });
  assert.throws(() => candidateOf({ candidate: { sdpMLineIndex: 0.5 } }), /malformed/u);
  assert.throws(() => candidateOf({ candidate: { sdpMid: 1 } }), /malformed/u);
});
